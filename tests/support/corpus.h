// The sample corpus lives beside the checkout (ZUNTGA_SHARED_ROOT names it elsewhere, when the
// build is configured or when the tests run); tests that read it skip, saying so, where it is
// not there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zuntest {

// The corpus folder: under $ZUNTGA_SHARED_ROOT when the tests are run with it set (the suite is
// run once so with an empty folder, as a clone without ../shared), else where the build found it.
inline std::string corpusDir() {
    const char* root = std::getenv("ZUNTGA_SHARED_ROOT");
    return root != nullptr && *root != 0 ? std::string(root) + "/corpus/truevision" : std::string(ZUNTGA_CORPUS_DIR);
}

// A file of the sample corpus.
inline std::string corpus(const std::string& name) { return corpusDir() + "/" + name; }

inline bool haveCorpus() { return std::filesystem::is_directory(corpusDir()); }

}  // namespace zuntest

#define SKIP_WITHOUT_CORPUS()                                    \
  if (!zuntest::haveCorpus())                                    \
  GTEST_SKIP() << "no sample corpus at " << zuntest::corpusDir() \
               << " (set ZUNTGA_SHARED_ROOT to the folder that holds corpus/)"
