// The sample corpus lives beside the checkout (ZUNTGA_SHARED_ROOT names it elsewhere);
// tests that read it skip, saying so, where it is not there.
#pragma once

#include <filesystem>
#include <string>

#define SKIP_WITHOUT_CORPUS()                                 \
  if (!std::filesystem::is_directory(ZUNTGA_CORPUS_DIR))      \
  GTEST_SKIP() << "no sample corpus at " << ZUNTGA_CORPUS_DIR \
               << " (set ZUNTGA_SHARED_ROOT to the folder that holds corpus/)"

namespace zuntest {

// A file of the sample corpus.
inline std::string corpus(const std::string& name) { return std::string(ZUNTGA_CORPUS_DIR) + "/" + name; }

}  // namespace zuntest
