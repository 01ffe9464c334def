// The store's part that every platform shares: the results file's stream
// and the write that checks every byte of it.
#include "store/store.h"
#include "store/store_failure.h"

#include "text/format.h"

namespace {

struct Failure {
    StoreTrouble why = StoreTrouble::kNone;
    int error = 0;
};

Failure failure;

}  // namespace

void store_failure_reset() { failure = Failure(); }

StoreOutcome store_failed(StoreOutcome outcome, StoreTrouble why, int error)
{
    if (failure.why == StoreTrouble::kNone)
        failure = {why, error};
    return outcome;
}

StoreResult store_result(StoreOutcome outcome)
{
    if (outcome == StoreOutcome::kStored)
        return {outcome, StoreTrouble::kNone, 0};
    return {outcome, failure.why == StoreTrouble::kNone ? StoreTrouble::kOther : failure.why, failure.error};
}

namespace quelmorantis {

std::FILE* fp = nullptr;

bool write_stream(std::FILE* stream, std::string_view data)
{
    return std::fwrite(data.data(), 1, data.size(), stream) == data.size() && std::fflush(stream) == 0 &&
           !std::ferror(stream);
}

}  // namespace quelmorantis

std::string store_trouble_text(StoreTrouble why, int error, const char* name)
{
    Text line;
    switch (why) {
    case StoreTrouble::kNone:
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
        append_format<"原因：写入 %s 时出错（错误代码 %d）。\n">(line, name, error);
        break;
    }
    return std::string(text_view(line));
}
