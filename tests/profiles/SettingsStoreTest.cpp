// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <functional>
#include <memory>

#include "TestSettings.h"
#include "profiles/IniSettingsBackend.h"
#include "profiles/MemorySettingsBackend.h"
#include "profiles/SettingsStore.h"

namespace pairwell {
namespace {

// The factory is stored instead of a ready backend because each test needs a fresh one of its own,
// and a unique_ptr could not be copied out of the parameter list.
struct BackendKind {
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    // The memory kind ignores the path; the INI kind keeps its file there.
    std::function<std::unique_ptr<SettingsBackend>(const QString& path)> make;
};

const BackendKind kBackends[] = {
    {"Memory", [](const QString&) { return std::make_unique<MemorySettingsBackend>(); }},
    {"Ini", [](const QString& path) { return std::make_unique<IniSettingsBackend>(path); }},
};

const std::string kKey = "SOFTWARE\\ZivavaZiruFolderCS1993\\P0";

// Texts that must come back whole: non-ASCII, and what INI files and QSettings treat specially.
const std::string kTexts[] = {
    "C:\\Data==========/home/anna/Bilder Ünïcødé 中文 😀==========/jpg/gif==========1",
    "@Variant(not a variant)",
    "@ByteArray(not bytes)",
    "a,b,c",
    "\"quoted\" ; semicolon = equals # hash [section]",
    "line\nbreak\ttab\rreturn",
    "back\\slash and for/ward",
    "%2F%25 percent",
    std::string("\xff\xfe not UTF-8 \x80", 15),
};

// Every TEST_P below runs once for each entry of kBackends, so both backends are held to the same
// behaviour. The members depend on their order: the file gives the path, the backend is built on
// it and the store refers to the backend. Destruction runs backwards, so the temporary folder goes
// last, when nothing uses it any more.
class SettingsStoreTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    testing::TestSettingsFile file;
    std::unique_ptr<SettingsBackend> backend = GetParam().make(file.path());
    SettingsStore store{*backend};
};

INSTANTIATE_TEST_SUITE_P(Backends, SettingsStoreTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SettingsStoreTest, ValueOfAKeyNeverCreatedIsNotStored) {
    // The key does not exist yet, so this write has to be dropped, not kept aside until the key is
    // created.
    store.SetRegValue(kKey, "", "lost");
    EXPECT_EQ(store.GetRegValue(kKey, ""), "");
    store.CreateRegKey(kKey);
    EXPECT_EQ(store.GetRegValue(kKey, ""), "");  // creating the key brings no value back
    store.SetRegValue(kKey, "", "kept");
    EXPECT_EQ(store.GetRegValue(kKey, ""), "kept");
}

TEST_P(SettingsStoreTest, MissingKeysAndValuesReadEmpty) {
    EXPECT_EQ(store.GetRegValue("SOFTWARE\\Nothing", ""), "");
    store.CreateRegKey(kKey);
    store.SetRegValue(kKey, "", "default");
    // A missing named value does not fall back to the key's default value, which is set here.
    EXPECT_EQ(store.GetRegValue(kKey, "other"), "");
    // A missing subkey does not take over the value of the key above it either.
    EXPECT_EQ(store.GetRegValue(kKey + "\\Below", ""), "");
    // Deleting a key that is not there creates nothing and leaves the others as they were.
    store.DeleteRegKey("SOFTWARE\\Nothing");
    // The backend is asked directly because GetRegValue gives the same empty text for a missing
    // key and for a missing value.
    EXPECT_FALSE(backend->keyExists(SettingsStore::SplitKeyPath("SOFTWARE\\Nothing")));
    EXPECT_TRUE(backend->keyExists(SettingsStore::SplitKeyPath(kKey)));
    EXPECT_EQ(store.GetRegValue(kKey, ""), "default");
}

TEST_P(SettingsStoreTest, CreatingAKeyCreatesTheKeysAboveIt) {
    store.CreateRegKey(kKey);
    // The parent was not created by a call of its own. Values are stored only in existing keys, so
    // reading this one back proves that creating kKey made the parent too.
    store.SetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993", "name", "above");
    EXPECT_EQ(store.GetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993", "name"), "above");
    store.CreateRegKey(kKey);  // an existing key is opened, its value kept
    store.SetRegValue(kKey, "", "v");
    store.CreateRegKey(kKey);
    EXPECT_EQ(store.GetRegValue(kKey, ""), "v");
}

TEST_P(SettingsStoreTest, KeyWithSubkeysIsNotDeleted) {
    const std::string parent = "SOFTWARE\\ZivavaZiruFolderCS1993";
    store.CreateRegKey(kKey);
    store.SetRegValue(parent, "", "parent");
    store.SetRegValue(kKey, "", "child");

    // P0 still lies below the parent, so the call must change nothing: neither the parent's own
    // value nor the child's may be lost.
    store.DeleteRegKey(parent);
    EXPECT_EQ(store.GetRegValue(parent, ""), "parent");
    EXPECT_EQ(store.GetRegValue(kKey, ""), "child");

    store.DeleteRegKey(kKey);
    EXPECT_EQ(store.GetRegValue(kKey, ""), "");
    // The same call now succeeds because the last subkey is gone.
    store.DeleteRegKey(parent);
    EXPECT_EQ(store.GetRegValue(parent, ""), "");
    store.SetRegValue(parent, "", "again");  // the key is gone, so nothing is stored
    EXPECT_EQ(store.GetRegValue(parent, ""), "");
}

TEST_P(SettingsStoreTest, TextsComeBackWhole) {
    store.CreateRegKey(kKey);
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text);
        // Each text overwrites the one before under the same value name, so remains of a longer
        // earlier text would show up as well.
        store.SetRegValue(kKey, "", text);
        // The whole length is compared. The last text is given as 15 bytes, 14 written ones and
        // the terminating zero, so a zero byte has to survive too.
        EXPECT_EQ(store.GetRegValue(kKey, ""), text);
    }
}

TEST_P(SettingsStoreTest, NamesThatLookLikeSeparatorsOrMarkersStayApart) {
    // "b/c" is one key name, not b with a subkey c; value names are not subkeys.
    store.CreateRegKey("T\\b/c");
    store.SetRegValue("T\\b/c", "", "slash");
    // Creating "T\b/c" makes T and "b/c" but no key "b", so this write is dropped. Had the slash
    // split the name, "b" would exist and "lost" would be read back below.
    store.SetRegValue("T\\b", "", "lost");
    EXPECT_EQ(store.GetRegValue("T\\b", ""), "");
    EXPECT_EQ(store.GetRegValue("T\\b\\c", ""), "");
    EXPECT_EQ(store.GetRegValue("T\\b/c", ""), "slash");

    // ".key" is also the name of the entry that marks a key in the INI file, and "%2F" is the
    // percent form of a slash. As key names both must stay plain text.
    store.CreateRegKey("T\\.key\\%2F");
    store.SetRegValue("T\\.key\\%2F", "", "odd names");
    EXPECT_EQ(store.GetRegValue("T\\.key\\%2F", ""), "odd names");

    store.CreateRegKey("T\\K\\P0");
    store.SetRegValue("T\\K", "P0", "value named like the subkey");
    store.SetRegValue("T\\K", ".key", "value named like the marker");
    store.SetRegValue("T\\K", "a\\b", "value name with a backslash");
    // Only the subkey P0 goes here; the value P0 of T\K shares its name but is stored apart. If
    // that value were taken for a subkey, the next deletion would be refused and the reads after
    // it would still find the values.
    store.DeleteRegKey("T\\K\\P0");
    store.DeleteRegKey("T\\K");  // its values do not count as subkeys
    EXPECT_EQ(store.GetRegValue("T\\K", "P0"), "");
    EXPECT_EQ(store.GetRegValue("T\\K", "a\\b"), "");
    // A neighbouring key under T is untouched by both deletions.
    EXPECT_EQ(store.GetRegValue("T\\b/c", ""), "slash");
}

TEST(IniSettingsBackendTest, FileOnDiskHoldsEveryKeyAndText) {
    testing::TestSettingsFile file;
    {
        // The inner scope destroys the store and the backend before the file is copied, so nothing
        // is still waiting to be written. Text i goes to key P followed by i, from P0 to P8, and
        // the file has to hold them all side by side.
        IniSettingsBackend backend(file.path());
        SettingsStore store(backend);
        for (std::size_t i = 0; i < std::size(kTexts); ++i) {
            const std::string key = "SOFTWARE\\ZivavaZiruFolderCS1993\\P" + std::to_string(i);
            store.CreateRegKey(key);
            store.SetRegValue(key, "", kTexts[i]);
        }
    }
    // A copy under a new name is parsed from disk, not served from QSettings' memory.
    ASSERT_TRUE(QFile::copy(file.path(), file.path("copy.ini")));
    IniSettingsBackend copy(file.path("copy.ini"));
    SettingsStore store(copy);
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
        SCOPED_TRACE(kTexts[i]);
        EXPECT_EQ(store.GetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P" + std::to_string(i), ""),
                  kTexts[i]);
    }
}

TEST(IniSettingsBackendTest, ValueThatIsNotTextReadsEmpty) {
    testing::TestSettingsFile file;
    {
        // Writes the entries directly, past the store. ".key" marks SOFTWARE\K as existing;
        // without it both reads would be empty just because the key is missing. A value's entry is
        // ".v" followed by its name, so ".v" is the default value and ".vnumber" the value
        // "number". The list and the number must read as empty, not be converted to text.
        QSettings raw(file.path(), QSettings::IniFormat);
        raw.setValue("SOFTWARE/K/.key", "1");
        raw.setValue("SOFTWARE/K/.v", QStringList{"a", "b"});
        raw.setValue("SOFTWARE/K/.vnumber", 42);
    }
    IniSettingsBackend backend(file.path());
    SettingsStore store(backend);
    EXPECT_EQ(store.GetRegValue("SOFTWARE\\K", ""), "");
    EXPECT_EQ(store.GetRegValue("SOFTWARE\\K", "number"), "");
}

TEST(IniSettingsBackendTest, DefaultFileIsPerUserInTheConfigurationFolder) {
    // Test mode is on, so this is the test location and no real user's settings are touched.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The next check would also hold with test mode off, since both sides would then name the
    // user's own folder. This one notices that.
    EXPECT_TRUE(config.contains(QStringLiteral(".qttest")));
    EXPECT_EQ(DefaultSettingsPath(), config + QStringLiteral("/Pairwell/profiles.ini"));
}

TEST(IniSettingsBackendTest, CreatesTheMissingFolderOfTheFile) {
    testing::TestSettingsFile file;
    // path() only joins names, so the subfolder Pairwell does not exist when the backend opens the
    // file.
    const QString nested = file.path(QStringLiteral("Pairwell/profiles.ini"));
    {
        IniSettingsBackend backend(nested);
        SettingsStore store(backend);
        store.CreateRegKey("SOFTWARE\\K");
        store.SetRegValue("SOFTWARE\\K", "", "v");
    }
    EXPECT_TRUE(QFile::exists(nested));
}

}  // namespace
}  // namespace pairwell
