/*
 * Writes a file's mode and owner as a comment line, reads such a line back, and compares the
 * recorded values with those the file has now. What parseModeComment reads is looked up by path in
 * findModeChanges, and modeChangeLines turns each difference found there into printed text.
 */
#include "cli/listedmodes.h"

#include "cli/filemode.h"
#include "engine/system/terminalescape.h"

#include <sys/stat.h>

namespace
{

constexpr std::string_view modeTag = "mode ";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

QByteArray modeComment(mode_t mode, const QByteArray &owner, const QByteArray &path)
{
    return "# mode " + modeText(mode) + ' ' + owner + ' ' + path + '\n';
}

// The outputs are set only after the whole line has parsed, so on false they keep their old
// values.
bool parseModeComment(std::string_view comment, RecordedMode *recorded, QByteArray *path)
{
    if (comment.empty() || comment.front() != '#')
        return false;
    comment.remove_prefix(1);
    while (!comment.empty() && isBlank(comment.front()))
        comment.remove_prefix(1);
    // substr shortens the length to what is there, so a comment shorter than the tag just compares
    // unequal.
    if (comment.substr(0, modeTag.size()) != modeTag)
        return false;
    comment.remove_prefix(modeTag.size());
    // Four octal digits, the owner, the path to the end of the line.
    if (comment.size() < 6 || !isBlank(comment[4]))
        return false;
    // The digits are read as octal: "4755" gives 4, 39, 317 and then 2541, which is 04755.
    mode_t mode = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (comment[i] < '0' || comment[i] > '7')
            return false;
        mode = mode * 8 + mode_t(comment[i] - '0');
    }
    comment.remove_prefix(5);
    const size_t ownerEnd = comment.find_first_of(" \t");
    // find gives npos, larger than any position, when there is no colon, so an owner without one
    // is refused like one whose colon comes only in the path.
    if (ownerEnd == 0 || ownerEnd == std::string_view::npos || comment.find(':') > ownerEnd)
        return false;
    const std::string_view owner = comment.substr(0, ownerEnd);
    comment.remove_prefix(ownerEnd + 1);
    while (!comment.empty() && (isBlank(comment.back()) || comment.back() == '\r'))
        comment.remove_suffix(1);
    if (comment.empty())
        return false;
    recorded->mode = mode;
    recorded->owner = QByteArray(owner.data(), int(owner.size()));
    *path = QByteArray(comment.data(), int(comment.size()));
    return true;
}

std::vector<ModeChange> findModeChanges(const IFIList &records, const RecordedModes &recorded)
{
    std::vector<ModeChange> changes;
    for (const IFI *record : records) {
        const auto found = recorded.find(record->fileName);
        if (found == recorded.end())
            continue;
        // stat follows a symbolic link, so the mode and owner compared are those of its target.
        struct stat status;
        if (stat(record->fileName, &status) != 0)
            continue;
        // The mask removes the file type, which st_mode also holds: 0100755 becomes 0755.
        const RecordedMode now { status.st_mode & 07777, ownerText(status.st_uid, status.st_gid) };
        if (now.mode != found->second.mode || now.owner != found->second.owner)
            changes.push_back({ QByteArray(record->fileName), found->second, now });
    }
    return changes;
}

QByteArray modeChangeLines(const ModeChange &change)
{
    bool escaped = false;
    const QByteArray name = (escapedName(change.path, &escaped));
    const QByteArray start = (escaped ? "\\" : "") + name + ": ";
    QByteArray lines;
    if (change.now.mode != change.recorded.mode) {
        lines += start + "MODE " + modeText(change.recorded.mode) + " -> " + modeText(change.now.mode);
        // Only bits set now and absent from the record remain: 0755 to 4755 leaves 04000, while a
        // lost bit adds nothing.
        const QByteArray gained = privilegeBits(change.now.mode & ~change.recorded.mode);
        if (!gained.isEmpty())
            lines += ' ' + gained;
        lines += '\n';
    }
    if (change.now.owner != change.recorded.owner)
        lines += start + "OWNER " + escapedName(change.recorded.owner, &escaped) + " -> "
            + escapedName(change.now.owner, &escaped) + '\n';
    return lines;
}
