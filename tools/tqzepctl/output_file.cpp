/*
 * Replaces a file through tq::replace_file and turns the step at which that stopped into a
 * sentence for the operator. The outcome carries the step, an error code and the folders
 * concerned; failure_text picks the wording by step and adds the code where the step alone does
 * not tell the cause. The sentence goes to the caller through error, and nothing is printed here.
 */
#include "output_file.h"

#include <windows.h>

#include "code_page.h"
#include "tools/common/error_names.h"
#include "util/file_replace.h"

namespace tqzepctl {
namespace {

// Gives name and number together, so a code can be looked up either way; code 5 ends in ", error
// 5".
std::string words(DWORD code) {
    return std::string(error_name(code, 0)) + ", error " + std::to_string(code);
}

std::string shown(const std::wstring& path) {
    return code_page_from_wide(path);
}

// Every way a replacement can stop, as the operator reads it.
std::string failure_text(const tq::ReplaceOutcome& outcome) {
    const std::string folder = shown(outcome.folder);
    switch (outcome.step) {
    case tq::ReplaceStep::kNoFileName:
        return "it names no file";
    case tq::ReplaceStep::kFolderMissing:
        return "the folder " + folder + " does not exist";
    case tq::ReplaceStep::kFolderNotOpened:
        return "the folder " + folder + " cannot be opened (" + words(outcome.error) + ")";
    case tq::ReplaceStep::kNotAFolder:
        return folder + " is not a folder";
    case tq::ReplaceStep::kFolderIsLink:
        return "the folder " + folder + " is a link or cannot be told from one";
    case tq::ReplaceStep::kFolderElsewhere:
        return "the folder " + folder + " is reached through a link (it is " +
               shown(outcome.reached) + "); nothing is written there";
    case tq::ReplaceStep::kOldFileUnread:
        return "the file there cannot be read (" + words(outcome.error) + ")";
    case tq::ReplaceStep::kOldFileIsFolder:
        return "it is a folder";
    case tq::ReplaceStep::kTemporaryNotMade:
        return "no temporary file can be made in " + folder + " (" + words(outcome.error) + ")";
    case tq::ReplaceStep::kNotWritten:
        return "writing the temporary file failed (" + words(outcome.error) + ")";
    case tq::ReplaceStep::kDaclNotCarried:
        return "the file's rights cannot be given to its replacement (" + words(outcome.error) +
               ")";
    case tq::ReplaceStep::kAttributesNotKept:
        return "the file's attributes cannot be given to its replacement (" + words(outcome.error) +
               ")";
    // These steps have no sentence of their own and share the general one after the switch. They
    // are listed instead of a default, so that a compiler can warn when a step added to the enum
    // has no case here.
    case tq::ReplaceStep::kNameTaken:
    case tq::ReplaceStep::kNotRenamed:
    case tq::ReplaceStep::kDone:
        break;
    }
    return "replacing the file failed (" + words(outcome.error) + ")";
}

} // namespace

bool write_output_file(const std::wstring& path, const std::string& bytes, std::string& error) {
    const tq::ReplaceOutcome outcome = tq::replace_file(path, bytes);
    // error is written only on failure; after a success it keeps what the caller had in it.
    if (!outcome)
        error = failure_text(outcome);
    return static_cast<bool>(outcome);
}

} // namespace tqzepctl
