// The registrar that runs the DLL's registration scripts, against a scratch
// key of the current user's registry. Windows only (runs under wine).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "registrar.h"

namespace {

using nuboctl::Registrar;

// Root of every key these tests write under HKEY_CURRENT_USER. SetUp and TearDown delete its whole
// tree, so each test starts and ends without it.
const wchar_t kScratch[] = L"Software\\NuboRegistrarTest";

bool key_exists(const std::wstring &path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring string_value(const std::wstring &path, const wchar_t *name = nullptr)
{
    wchar_t buf[512] = {};
    // RegGetValueW takes the buffer size in bytes, here 512 wide characters.
    DWORD size = sizeof buf;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return L"<none>";
    return buf;
}

void make_key(const std::wstring &path)
{
    HKEY key = nullptr;
    // ASSERT_EQ in a helper that returns void ends only this helper on failure, not the calling
    // test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class RegistrarTest : public ::testing::Test {
protected:
    // Clears anything left behind by an earlier run that stopped before TearDown.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kScratch); }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
        // Also removes the per-user classes key that PerUserClassesRoot creates through HKCR.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\NuboRegistrarTest");
    }
    static std::wstring at(const wchar_t *sub) { return std::wstring(kScratch) + L"\\" + sub; }
};

// One script covers ForceRemove, NoRemove, Delete, named and DWORD values, a braced key name, the
// %NAME% replacements and the '' and %% escapes.
const wchar_t kScript[] = LR"(
HKCU
{
    NoRemove Software
    {
        NoRemove NuboRegistrarTest
        {
            ForceRemove Forced = s 'it''s %WHO%, 100%%'
            {
                val Named = s 'v'
                val Number = d '42'
            }
            Plain
            {
                Child = s '%module%'
            }
            ForceRemove {7d2e9a41-5c3b-4f08-b6a1-0e4c8d2f9b73} = s 'guid key'
            Delete Gone
        }
    }
}
)";

Registrar make_registrar()
{
    Registrar r;
    r.add_replacement(L"WHO", L"O''Brien"); // a value for a quoted text comes with its quotes doubled
    r.add_replacement(L"Module", L"C:\\x\\NuboCtl.dll");
    return r;
}

TEST_F(RegistrarTest, RegistersKeysValuesAndReplacements)
{
    make_key(at(L"Forced\\Stale")); // ForceRemove clears what was there
    make_key(at(L"Gone"));
    ASSERT_EQ(make_registrar().run_script(kScript, true), S_OK);

    // Traced: 'it''s %WHO%, 100%%' becomes it's, then O''Brien collapses to O'Brien, then %%
    // becomes a single %.
    EXPECT_EQ(string_value(at(L"Forced")), L"it's O'Brien, 100%");
    EXPECT_EQ(string_value(at(L"Forced"), L"Named"), L"v");
    DWORD number = 0, size = sizeof number;
    // RRF_RT_REG_DWORD makes the read fail unless d '42' was stored as a DWORD.
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, at(L"Forced").c_str(), L"Number", RRF_RT_REG_DWORD, nullptr, &number,
                           &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 42u);
    EXPECT_FALSE(key_exists(at(L"Forced\\Stale")));
    EXPECT_EQ(string_value(at(L"Plain\\Child")), L"C:\\x\\NuboCtl.dll"); // names match without regard to case
    EXPECT_EQ(string_value(at(L"{7d2e9a41-5c3b-4f08-b6a1-0e4c8d2f9b73}")), L"guid key");
    EXPECT_FALSE(key_exists(at(L"Gone")));
}

TEST_F(RegistrarTest, UnregisterKeepsNoRemoveAndForeignKeys)
{
    Registrar r = make_registrar();
    ASSERT_EQ(r.run_script(kScript, true), S_OK);
    make_key(at(L"Forced\\Added"));  // goes with its ForceRemove parent
    make_key(at(L"Plain\\Foreign")); // keeps its parent
    // The same script with false unregisters, removing keys rather than writing them.
    ASSERT_EQ(r.run_script(kScript, false), S_OK);

    EXPECT_FALSE(key_exists(at(L"Forced")));
    EXPECT_FALSE(key_exists(at(L"{7d2e9a41-5c3b-4f08-b6a1-0e4c8d2f9b73}")));
    EXPECT_FALSE(key_exists(at(L"Plain\\Child")));
    EXPECT_TRUE(key_exists(at(L"Plain\\Foreign")));
    EXPECT_TRUE(key_exists(kScratch)); // NoRemove

    // Unregistering what is not there succeeds.
    RegDeleteTreeW(HKEY_CURRENT_USER, at(L"Plain").c_str());
    // A second unregister, after Plain is already gone, must still return S_OK.
    EXPECT_EQ(r.run_script(kScript, false), S_OK);
    EXPECT_TRUE(key_exists(kScratch));
}

TEST_F(RegistrarTest, PerUserClassesRoot)
{
    Registrar r;
    r.set_per_user(true);
    const wchar_t script[] = L"HKCR { NuboRegistrarTest = s 'user' { val V = s 'x' } }";
    ASSERT_EQ(r.run_script(script, true), S_OK);
    EXPECT_EQ(string_value(L"Software\\Classes\\NuboRegistrarTest"), L"user");
    ASSERT_EQ(r.run_script(script, false), S_OK);
    EXPECT_FALSE(key_exists(L"Software\\Classes\\NuboRegistrarTest"));
}

TEST_F(RegistrarTest, RefusesScriptsItCannotRead)
{
    // Each script has exactly one defect, named beside it.
    const wchar_t *bad[] = {
        L"HKCU { Software { NuboRegistrarTest = s '%NOBODY%' } }", // unknown replacement
        L"HKCU { Software { NuboRegistrarTest = s 'open } }",      // unterminated text
        L"HKCU { Software { NuboRegistrarTest }",                  // unbalanced braces
        L"HKCU { Software { NuboRegistrarTest = x 'y' } }",        // unknown value type
        L"HKXX { NuboRegistrarTest }",                             // unknown root
        L"HKCU { Software { NuboRegistrarTest = s '100%' } }",     // a lone percent sign
    };
    for (const wchar_t *script : bad) {
        // Streaming the pointer shows which script failed, since the text itself is not printed.
        EXPECT_EQ(make_registrar().run_script(script, true), DISP_E_EXCEPTION) << static_cast<const void *>(script);
        // Every bad script would create the scratch key under Software, so its absence shows a
        // rejected script writes nothing. SetUp runs only once for the whole loop.
        EXPECT_FALSE(key_exists(kScratch));
    }
}

} // namespace
