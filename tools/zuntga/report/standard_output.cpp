#include "tools/zuntga/report/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "tools/zuntga/report/failures.h"
#include "tools/zuntga/report/reporter.h"
#include "zunhost/errors.h"
#include "zunhost/names.h"

namespace zuntool {

namespace {

// std::cout's writes, passed to stdout as they come (so that they mix in order with what is
// written there directly), with the cause of the first one that failed.
class CheckedBuffer : public std::streambuf {
public:
    int firstError() const { return firstError_; }
    bool failed() const { return failed_; }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char ch = static_cast<char>(c);
        return put(&ch, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override { return put(s, n) ? n : 0; }
    int sync() override {
        errno = 0;
        if (std::fflush(stdout) == 0) return 0;
        note();
        return -1;
    }

private:
    bool put(const char* s, std::streamsize n) {
        errno = 0;
        if (std::fwrite(s, 1, static_cast<size_t>(n), stdout) == static_cast<size_t>(n)) return true;
        note();
        return false;
    }
    void note() {
        if (!failed_) firstError_ = errno;
        failed_ = true;
    }
    bool failed_ = false;
    int firstError_ = 0;
};

// Never destroyed: std::cout is flushed at exit, after the statics made later are gone.
CheckedBuffer& checkedBuffer() {
    static CheckedBuffer* const buffer = new CheckedBuffer;
    return *buffer;
}

}  // namespace

void checkStandardOutput() { std::cout.rdbuf(&checkedBuffer()); }

int finishStandardOutput(int status) {
    const CheckedBuffer& buffer = checkedBuffer();
    std::cout.flush();
    const bool failedBefore = buffer.failed() || std::ferror(stdout) != 0;
    int why = buffer.firstError();
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (why == 0 && flushFailed) why = errno;
    // Nothing more reaches standard output once it is closed (the flush at exit included).
    std::cout.rdbuf(nullptr);
    errno = 0;
    const bool closeFailed = std::fclose(stdout) != 0;
    const int closeError = errno;
    if (why == 0 && closeFailed) why = closeError;
    if (!failedBefore && !flushFailed && !(closeFailed && closeError != EBADF)) return status;
    Reporter reporter(false);
    reportFailure(reporter,
                  zunhost::systemError(zunhost::ErrorKind::Output, why != 0 ? why : EIO, "-", "write failed: "));
    return std::max(status, static_cast<int>(zunhost::kExitOutput));
}

}  // namespace zuntool
