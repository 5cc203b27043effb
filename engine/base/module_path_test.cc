/*
 * Checks both directory lookups against paths resolved independently through /proc/self/exe and
 * dladdr, then checks that addresses outside every loaded object give an empty path.
 */
#include "base/module_path.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>

namespace borvik {
namespace {

namespace fs = std::filesystem;

// Its address lies in the test program's own image, so the module lookup must agree with the
// executable lookup.
void FunctionInThisProgram() {}

TEST(ModulePathTest, ExecutableDirectoryHoldsTheTestBinary) {
  const fs::path dir = ExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(dir.is_absolute());
  EXPECT_EQ(dir, fs::canonical("/proc/self/exe").parent_path());
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(ModulePathTest, ModuleOfAnAddressInTheProgram) {
  EXPECT_EQ(CurrentModuleDirectory(reinterpret_cast<const void*>(&FunctionInThisProgram)), ExecutableDirectory());
}

TEST(ModulePathTest, ModuleOfALibcSymbolIsTheLibraryDirectory) {
  const void* symbol = reinterpret_cast<const void*>(&strlen);
  Dl_info info{};
  ASSERT_NE(dladdr(symbol, &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  // The loader's name for the library may run through symlinks, so it is resolved before its
  // folder is compared.
  const fs::path library = fs::canonical(info.dli_fname);

  const fs::path dir = CurrentModuleDirectory(symbol);
  EXPECT_EQ(dir, library.parent_path());
  EXPECT_TRUE(fs::exists(dir / library.filename()));
  EXPECT_NE(dir, ExecutableDirectory());
}

TEST(ModulePathTest, UnknownAddressesGiveEmptyPath) {
  EXPECT_TRUE(CurrentModuleDirectory(nullptr).empty());
  // A stack address is not null but lies in no loaded object, so this reaches the dladdr failure
  // rather than the null check.
  int on_stack = 0;
  EXPECT_TRUE(CurrentModuleDirectory(&on_stack).empty());
}

}  // namespace
}  // namespace borvik
