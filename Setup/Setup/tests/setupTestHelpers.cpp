/*
 * Swaps the tests' string tables: the old ones are cleared before a CSV text is loaded, and a
 * failed load fails the test.
 */
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

void LoadTestTable(const std::string &csv)
{
  ClearStringtables();
  ASSERT_TRUE(LoadSetupTableFromMemory(csv.data(), (uint32_t)csv.size()));
}

void ClearTestTables() { ClearStringtables(); }

