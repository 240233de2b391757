// The DirectX setup library that the DirectX page's version comes from:
// only the payload's, as this run unpacked it, and only for that page.
#include "Setup/Setup/steps/setupSideInstallers.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
int SETUP_DSETUP_CALL PayloadVersion(uint32_t *version, uint32_t *revision)
{
  *version = 0x00040009;
  *revision = 0x00000388;
  return 1;
}
int SETUP_DSETUP_CALL PlantedVersion(uint32_t *version, uint32_t *revision)
{
  *version = 0x00040007;
  *revision = 7;
  return 1;
}

class DirectXLibraryTest : public ::testing::Test
{
protected:
  DirectXLibraryTest()
  {
    scope.fake.SetEnvironment(W("TEMP"), W("C:\\Users\\Tester\\AppData\\Local\\Temp"));
    scope.fake.AddFolder(W("C:\\Users\\Tester\\AppData\\Local\\Temp\\"));
    GAppName = W("Demo: Gold");
    setup._sourceDir = W("C:\\Users\\Tester\\Downloads\\");
  }
  SetupGlobalsScope globals;
  FakeSystemScope scope;
  CSetupObject setup;
};
} // namespace

TEST_F(DirectXLibraryTest, OnlyThisRunsDirectXBankAndOnlyForThePage)
{
  // The start folder lies on drive C:, and a library of that name waits in
  // the payload folder from before the run: neither is loaded.
  const std::map<std::string, void *> planted = {{"DirectXSetupGetVersion", reinterpret_cast<void *>(&PlantedVersion)}};
  scope.fake.AddLibrary(W("C:\\Users\\Tester\\Downloads\\DirectX\\dsetup.dll"), planted);
  scope.fake.AddLibrary(GetTempPayloadFolder(GAppName) + W("\\DirectX\\dsetup.dll"), planted);
  DetectDirectX(setup);
  EXPECT_EQ(0u, setup._directXVersion);
  EXPECT_EQ(0u, setup._directXRevision);
  EXPECT_EQ(1, setup._directXNeeded);
  EXPECT_EQ(CString(), FindDirectXLibrary(setup));

  // With the payload's DirectX bank: its library as this run unpacked it
  // (what was there before is gone).
  scope.fake.AddResource(CString(), W("DIRECTX_INSTALLER"),
                         BankWriter().Stored("DirectX\\dsetup.dll", "the payload's library").Bytes());
  const CString library = FindDirectXLibrary(setup);
  ASSERT_GT(library.GetLength(), 19);
  EXPECT_EQ(W("\\DirectX\\dsetup.dll"), library.Right(19));
  EXPECT_EQ("the payload's library", scope.fake.FileData(library));
  scope.fake.AddLibrary(library, {{"DirectXSetupGetVersion", reinterpret_cast<void *>(&PayloadVersion)}});
  DetectDirectX(setup);
  EXPECT_EQ(0x00040009u, setup._directXVersion);
  EXPECT_EQ(0x388u, setup._directXRevision);
  EXPECT_EQ(0, scope.fake.LoadedLibraries());

  // Asked only for the DirectX page: with the directx option "silent" or
  // "no" the library is not asked and both numbers are 0.
  for (int mode : {1, 2})
  {
    setup._directXMode = mode;
    DetectDirectX(setup);
    EXPECT_EQ(0u, setup._directXVersion) << mode;
    EXPECT_EQ(0u, setup._directXRevision) << mode;
    EXPECT_EQ(1, setup._directXNeeded) << mode;
  }
}
