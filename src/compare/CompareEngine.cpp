#include "compare/CompareEngine.h"

namespace pairwell {

FolderValidation ValidateFolders(const std::string& text1, const std::string& text2,
                                 FileSystemServices& fs) {
    FolderValidation v;
    v.trimmed1 = TrimBlanks(text1);
    v.trimmed2 = TrimBlanks(text2);
    if (v.trimmed1.empty()) {
        v.message = "Please enter 'Folder 1' !    ";
    } else if (v.trimmed2.empty()) {
        v.message = "Please enter 'Folder 2' !    ";
    } else if (v.trimmed1 == v.trimmed2) {
        v.message = "'Folder 1' and 'Folder 2' are same folder !    ";
    } else {
        v.Folder1 = WithTrailingSeparator(v.trimmed1);
        v.Folder2 = WithTrailingSeparator(v.trimmed2);
        if (!fs.folderexists(v.Folder1))
            v.message = "Folder 1 did not exist!    ";
        else if (!fs.folderexists(v.Folder2))
            v.message = "Folder 2 did not exist!    ";
    }
    return v;
}

void CompareEngine::CountFiles() {
    store_.FilesLeft = 0;
    walker_.CountTreeFiles(store_.Folder1);
    walker_.CountTreeFiles(store_.Folder2);
}

void CompareEngine::WalkAndJoin() {
    walker_.ScanFolderTree(store_.Folder1, store_.Folder2, 1);
    yielder_.yield();
    walker_.ScanFolderTree(store_.Folder2, store_.Folder1, 2);
    yielder_.yield();
    store_.BuildNewChgList();
    yielder_.yield();
}

void CompareEngine::Run() {
    CountFiles();
    store_.ResetLists();
    WalkAndJoin();
}

}  // namespace pairwell
