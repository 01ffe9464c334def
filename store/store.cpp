// The store's part that every platform shares: the reasons noted, both
// steps at once, the write that checks every byte, and the words that tell
// the operator why a store failed.
#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include "store/store_failure.h"

#include "text/format.h"

namespace {

struct Failure {
    StoreTrouble why = StoreTrouble::kNone;
    StoreStep step = StoreStep::kNone;
    int error = 0;
    std::string in_the_way, owner;
    bool unlocked = false;
};

// One record for the whole process, not one per slot: each prepare, commit and open to read clears
// it, so store_result copies it out before the next step begins.
Failure failure;

// The step, as the message that names the system's error says it.
const char* step_text(StoreStep step)
{
    switch (step) {
    case StoreStep::kFolder:
        return "打开文件夹";
    case StoreStep::kLock:
        return "加锁";
    case StoreStep::kOpen:
        return "打开文件";
    case StoreStep::kWrite:
    case StoreStep::kNone:
        break;
    case StoreStep::kSync:
        return "存盘";
    case StoreStep::kReplace:
        return "替换旧文件";
    case StoreStep::kFolderSync:
        return "文件夹存盘";
    }
    // Reached by kWrite and by kNone, so a failure noted without a step reads as one of writing.
    return "写入内容";
}

}  // namespace

void store_failure_reset() { failure = Failure(); }

StoreOutcome store_failed(StoreOutcome outcome, StoreTrouble why, StoreStep step, int error)
{
    // The first reason stays, so trouble met later while backing out cannot hide the cause. The
    // outcome is not recorded, only handed back, so a failing path can note and return in one
    // statement.
    if (failure.why == StoreTrouble::kNone) {
        failure.why = why;
        failure.step = step;
        failure.error = error;
    }
    return outcome;
}

void store_note_in_the_way(const std::string& name, const std::string& owner)
{
    // Name and owner are set together, so they always belong to each other. An empty name leaves
    // the record open, which store_commit relies on when its prepare passed nothing by.
    if (failure.in_the_way.empty()) {
        failure.in_the_way = name;
        failure.owner = owner;
    }
}

void store_note_unlocked() { failure.unlocked = true; }

StoreResult store_result(StoreOutcome outcome)
{
    if (outcome == StoreOutcome::kStored)
        return {outcome, StoreTrouble::kNone, StoreStep::kNone, 0, failure.in_the_way, failure.owner, failure.unlocked};
    StoreTrouble why = failure.why == StoreTrouble::kNone ? StoreTrouble::kOther : failure.why;
    return {outcome, why, failure.step, failure.error, failure.in_the_way, failure.owner, false};
}

std::string_view line_end_before_append(std::uint64_t size, char last_byte, std::string_view contents)
{
    if (size == 0 || last_byte == '\n')
        return {};
    return contents.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

bool write_stream(std::FILE* stream, std::string_view data)
{
    // The flush brings out errors that fwrite's buffering would hide until the close; it hands the
    // bytes to the system, not to the disk. Empty data passes, as 0 == 0, and is still flushed.
    return std::fwrite(data.data(), 1, data.size(), stream) == data.size() && std::fflush(stream) == 0 &&
           !std::ferror(stream);
}

// A prepare first lets go whatever a store before left prepared (one never
// committed), and after a failure everything it took; a commit lets
// everything go whatever its outcome.
namespace {

StoreResult prepare_with(const char* name, std::string_view contents, StoreMode mode, std::uint64_t* size,
                         MostOpen most_open)
{
    store_failure_reset();
    platform_release();
    StoreOutcome outcome = platform_prepare(name, contents, mode, size, most_open);
    if (outcome != StoreOutcome::kStored)
        platform_release();
    return store_result(outcome);
}

}  // namespace

StoreResult store_prepare(const char* name, std::string_view contents, StoreMode mode, std::uint64_t* size)
{
    return prepare_with(name, contents, mode, size, MostOpen{});
}

StoreResult store_commit()
{
    // What the prepare passed by on its way is told with the commit's
    // outcome, which is the save's.
    Failure prepared = failure;
    store_failure_reset();
    StoreOutcome outcome = platform_commit();
    platform_release();
    if (outcome == StoreOutcome::kStored) {
        store_note_in_the_way(prepared.in_the_way, prepared.owner);
        failure.unlocked = prepared.unlocked;
    }
    return store_result(outcome);
}

StoreResult store_file(const char* name, std::string_view contents, StoreMode mode, MostOpen most_open)
{
    std::uint64_t size = 0;
    StoreResult prepared = prepare_with(name, contents, mode, &size, most_open);
    return prepared.outcome == StoreOutcome::kStored ? store_commit() : prepared;
}

namespace {

// A file's contents as they were before files stored together replaced
// it, to be put back should a later one fail.
struct Kept {
    bool known = false;    // read whole, or known to be missing
    bool existed = false;
    std::string contents;
};

// Reads what the file name holds now, whole, leaving the store's notes of
// the prepare as they were.
Kept keep_old(const char* name)
{
    Failure notes = failure;
    Kept kept;
    ReadFacts facts;
    std::FILE* file = platform_open_to_read(name, &facts);
    if (file != nullptr) {
        char block[65536];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
            kept.contents.append(block, n);
        kept.known = std::ferror(file) == 0;
        kept.existed = true;
        std::fclose(file);
    } else {
        kept.known = failure.error == ENOENT;  // nothing under the name yet
    }
    failure = notes;
    return kept;
}

// Puts back what kept holds under name: the old contents stored again, or,
// where there was no file, the new one removed. False where it could not.
bool put_back(const char* name, const Kept& kept, MostOpen most_open)
{
    if (!kept.known)
        return false;
    if (!kept.existed)
        return platform_remove(name);
    return store_file(name, kept.contents, StoreMode::kReplace, most_open).outcome == StoreOutcome::kStored;
}

}  // namespace

namespace {

// Where the record of files stored together lies: hidden beside the first.
std::string together_record(const char* first)
{
    std::string name = first;
    std::size_t slash = name.find_last_of("/\\");
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(0, base) + "." + name.substr(base) + ".together";
}

// Every temporary of the record put in place over its file, the record
// then removed: what a run killed, or cut off by the power, between the
// replaces of files stored together left is finished. Each line of the
// record is a temporary's path, a tab and its file's.
void finish_together(const std::string& record)
{
    std::string text;
    if (!platform_read_record(record, &text))
        return;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            platform_move_over(line.substr(0, tab), line.substr(tab + 1));
    }
    platform_remove(record.c_str());
}

}  // namespace

StoreResult store_files(const StoreItem* items, std::size_t count, MostOpen most_open, std::size_t* failed)
{
    std::string record = together_record(items[0].name);
    if (count > 1)
        finish_together(record);
    StoreResult result = store_result(StoreOutcome::kStored);
    std::size_t prepared = 0;
    bool prepare_failed = false;
    for (; prepared < count && prepared < kStoreTogether; ++prepared) {
        platform_select(prepared);
        std::uint64_t size = 0;
        result = prepare_with(items[prepared].name, items[prepared].contents, StoreMode::kReplace, &size, most_open);
        if (result.outcome != StoreOutcome::kStored) {
            prepare_failed = true;
            break;
        }
    }
    // Before the first replace, a synced record names every temporary and
    // its file, so that a run killed or cut off by the power between the
    // replaces is finished by the next: never one new file beside an old.
    bool recorded = false;
    if (result.outcome == StoreOutcome::kStored && prepared > 1) {
        std::string names;
        for (std::size_t slot = 0; slot < prepared; ++slot) {
            platform_select(slot);
            std::string temporary, file;
            if (!platform_prepared_paths(&temporary, &file)) {
                names.clear();
                break;
            }
            names += temporary + "\t" + file + "\n";
        }
        recorded = !names.empty() && platform_write_record(record, names);
    }
    // Each file's old contents are kept before it is replaced, but for the
    // last one's: should a later commit fail (a name swapped for a folder
    // meanwhile), the earlier ones are put back.
    Kept kept[kStoreTogether];
    std::size_t committed = 0;
    for (; result.outcome == StoreOutcome::kStored && committed < prepared; ++committed) {
        platform_select(committed);
        if (committed + 1 < prepared)
            kept[committed] = keep_old(items[committed].name);
        result = store_commit();
    }
    if (result.outcome != StoreOutcome::kStored)
        *failed = prepare_failed ? prepared : committed - 1;
    // Whatever stayed prepared after a failure goes, the files as they were.
    for (std::size_t slot = committed; slot < prepared; ++slot) {
        platform_select(slot);
        platform_release();
    }
    platform_select(0);
    if (result.outcome != StoreOutcome::kStored && !prepare_failed) {
        bool all_back = true;
        for (std::size_t slot = 0; slot + 1 < committed; ++slot)
            all_back = put_back(items[slot].name, kept[slot], most_open) && all_back;
        result.others_replaced = !all_back;
    }
    if (recorded)
        platform_remove(record.c_str());
    return result;
}

std::FILE* store_open_to_read(const char* name, ReadFacts* facts, StoreResult* why)
{
    // Without this, store_failed would keep an earlier store's reason and report it for this read.
    store_failure_reset();
    std::FILE* file = platform_open_to_read(name, facts);
    *why = store_result(file != nullptr ? StoreOutcome::kStored : StoreOutcome::kOpenFailed);
    return file;
}

std::string store_trouble_text(const StoreResult& result, const char* name)
{
    Text line;
    const char* in_the_way = result.in_the_way.empty() ? name : result.in_the_way.c_str();
    const char* owner = result.owner.c_str();
    switch (result.outcome == StoreOutcome::kStored ? StoreTrouble::kNone : result.why) {
    case StoreTrouble::kNone:
        if (result.outcome == StoreOutcome::kStored && !result.in_the_way.empty() && result.unlocked)
            append_format<"注意：%s 不是本程序的锁，是用户 %s 的东西；这个文件夹人人都能写，这次没有加锁写入。\n">(
                line, in_the_way, owner);
        else if (result.outcome == StoreOutcome::kStored && !result.in_the_way.empty())
            append_format<"注意：%s 不是本程序的锁，是用户 %s 的东西，这次改为锁住文件本身来写入。\n">(line, in_the_way,
                                                                                             owner);
        break;
    case StoreTrouble::kOthersLink:
        append_format<"原因：%s 是用户 %s 的链接，为安全起见不跟着它写入。\n">(line, in_the_way, owner);
        break;
    case StoreTrouble::kOthersFile:
        append_format<"原因：%s 属于用户 %s，这个文件夹人人都能写，为安全起见不写入别人的文件。\n">(line, in_the_way,
                                                                                                 owner);
        break;
    case StoreTrouble::kSecondName:
        append_format<"原因：%s 还有别的名字（硬链接），别人也能写这个文件夹，为安全起见不写入。\n">(line, in_the_way);
        break;
    case StoreTrouble::kNotAFile:
        append_format<"原因：%s 不是普通文件。\n">(line, in_the_way);
        break;
    case StoreTrouble::kDiskFull:
        append_text(line, "原因：磁盘已满。腾出空间后请再写入一次，数据还在程序里。\n");
        break;
    case StoreTrouble::kReadOnlyFile:
        append_format<"原因：%s 是只读文件，不能改写。\n">(line, name);
        break;
    case StoreTrouble::kFolderClosed:
        append_format<"原因：%s 所在的文件夹不允许新建或改写文件。\n">(line, name);
        break;
    case StoreTrouble::kReadOnlyDisk:
        append_format<"原因：%s 所在的磁盘只能读不能写。\n">(line, name);
        break;
    case StoreTrouble::kHeld:
        append_format<"原因：另一次写入或别的程序占用着 %s，等了 %d 秒仍未放开。\n">(line, name, kStoreWaitSeconds);
        break;
    case StoreTrouble::kNotOwn:
        append_format<"原因：%s 是一个链接或者别人的文件，为安全起见不写入。\n">(line, name);
        break;
    case StoreTrouble::kDiskGone:
        append_text(line, "原因：磁盘读写出错，可能已被拔出。\n");
        break;
    case StoreTrouble::kOther:
        append_format<"原因：写入 %s 时出错（步骤：%s，错误代码 %d）。\n">(line, name, step_text(result.step), result.error);
        break;
    }
    return std::string(text_view(line));
}
