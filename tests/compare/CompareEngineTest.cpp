#include "compare/CompareFixture.h"

namespace pairwell::testing {
namespace {

using ValidationTest = CompareFixture;

TEST_F(ValidationTest, ChecksInOrderAndStopsAtTheFirstFailure) {
    std::string a = one.root();
    std::string b = two.root();
    std::string aNoSep = a.substr(0, a.size() - 1);
    std::string file = one.file("plain.txt");
    struct Case {
        std::string text1, text2, message;
    };
    const Case cases[] = {
        {"", "", "Please enter 'Folder 1' !    "},
        {"   ", b, "Please enter 'Folder 1' !    "},
        {a, "  ", "Please enter 'Folder 2' !    "},
        {" " + a + " ", a, "'Folder 1' and 'Folder 2' are same folder !    "},
        {"/no/such/folder", b, "Folder 1 did not exist!    "},
        {file, b, "Folder 1 did not exist!    "},
        {a, "/no/such/folder", "Folder 2 did not exist!    "},
        {a, aNoSep, ""},  // the same folder, written differently: not caught
        {" " + a, b, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text1 + "' '" + c.text2 + "'");
        FolderValidation v = ValidateFolders(c.text1, c.text2, posix);
        EXPECT_EQ(v.message, c.message);
        if (v.ok()) {
            EXPECT_EQ(v.Folder1, a);
            EXPECT_EQ(v.trimmed1, TrimBlanks(c.text1));
        }
    }
}

TEST_F(ValidationTest, SameFolderWrittenTwoWaysComparesAllFilesAsSame) {
    one.file("a.txt");
    one.file("s/b.txt");
    FolderValidation v =
        ValidateFolders(one.root(), one.root().substr(0, one.root().size() - 1), posix);
    ASSERT_TRUE(v.ok());
    store.Folder1 = v.Folder1;
    store.Folder2 = v.Folder2;
    engine().Run();
    EXPECT_EQ(store.SameCount(), 2);
    EXPECT_EQ(store.NewChgCount(), 0);
}

}  // namespace
}  // namespace pairwell::testing
