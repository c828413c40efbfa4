#pragma once

#include <optional>
#include <string>

#include "compare/FileClassifier.h"
#include "compare/Text.h"
#include "compare/FolderWalker.h"

namespace pairwell {

// The two folder texts after the Compare button's checks.
struct FolderValidation {
    std::string message;   // the critical message to show; "" when both folders are usable
    std::string trimmed1;  // the typed texts without surrounding blanks, as the history keeps them
    std::string trimmed2;
    std::string Folder1;  // the roots with one trailing separator
    std::string Folder2;
    bool ok() const { return message.empty(); }
};

// Checks in order: Folder 1 given, Folder 2 given, not the same text, both exist.
FolderValidation ValidateFolders(const std::string& text1, const std::string& text2,
                                 FileSystemServices& fs);


// Count, walk Folder 1, walk Folder 2, join the new and modified lists. The window runs the
// same steps with its captions in between; the command line and the benchmarks run them here.
class CompareEngine {
  public:
    CompareEngine(FileSystemServices& fs, Yielder& yielder, CompareStore& store,
                  const CompareOptions& options, CompareObserver& observer)
        : classifier_(fs, yielder, store, options, observer),
          walker_(fs, yielder, store, classifier_),
          yielder_(yielder),
          store_(store) {}

    // FilesLeft becomes the number of files under both roots.
    void CountFiles();
    // Both walks and the joined list; the lists must have been reset.
    void WalkAndJoin();
    // All of it for roots already validated into store.Folder1 and store.Folder2.
    void Run();

    FolderWalker& walker() { return walker_; }
    FileClassifier& classifier() { return classifier_; }

  private:
    FileClassifier classifier_;
    FolderWalker walker_;
    Yielder& yielder_;
    CompareStore& store_;
};

}  // namespace pairwell
