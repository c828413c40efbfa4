// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/HelpText.h"

#include "platform/LicenceNotice.h"

namespace pairwell {

namespace {
// Builds the window's fixed texts: caption, startup tip, help and about message. Each function
// assembles a new string from constants, with CR LF as the line end throughout; the licence notice
// is converted to match before it joins the about text.
constexpr const char* kCrLf = "\r\n";
constexpr const char* kBlankLine = "   ";

// A comma ends a block; neighbouring literals without one are joined by the compiler into a single
// block.
constexpr const char* kHelpBlocks[] = {
    "How to compare and sync folder ? ",
    "Step 1.   Click the button 'Browse...' to select two folders.               ",
    "Step 2.   Click the button 'Compare', the files compare information will display in the grid. "
    "     ",
    "Step 3.   If you want to manually specify which files need to update, click the columu 'Sync "
    "Direction', and change the sync direction.    ",
    "Step 4.   Click the button 'Synchronize' to sync the files.",
    "Notice:   If the grid only display the 'new' or 'Modified' files, then only new or modified "
    "files will be synchronized.     ",
    "This software can be copied to a USB disk and run on it, no need to install.",
};
// The licence notice with the line ends of the window's other texts.
std::string LicenceLines() {
    std::string lines;
    // Expects bare \n line ends: "a\nb" becomes "a\r\nb", and other characters are copied
    // unchanged.
    for (const char* at = kLicenceNotice; *at != '\0'; ++at)
        lines += *at == '\n' ? std::string(kCrLf) : std::string(1, *at);
    return lines;
}
}  // namespace

std::string ProductCaption() {
    return std::string(" ") + kProductName + " ,  Version " + kProductVersion;
}

std::string StartupTip() {
    return std::string("How to start ?") + kCrLf +
           "Click 'Browse' button to select the folder 1 and folder 2, then click 'Compare' "
           "button.";
}

std::string HelpMessage() {
    std::string text;
    bool first = true;
    // The separator goes before each block but the first, so the text has no leading gap and the
    // closing line is added once, after the loop.
    for (const char* block : kHelpBlocks) {
        if (!first)
            text = text + kCrLf + kCrLf + kBlankLine + kCrLf;
        text += block;
        first = false;
    }
    return text + kCrLf + kBlankLine;
}

std::string AboutMessage() {
    return std::string(kProductName) + " ,  Version " + kProductVersion + kCrLf + kCrLf +
           "Compares two folder trees file by file and synchronises them." + kCrLf + kCrLf +
           LicenceLines();
}

}  // namespace pairwell
