// The store's part that every platform shares: the results file's stream
// and the write that checks every byte of it.
#include "export/store.h"

namespace quelmorantis {

std::FILE* fp = nullptr;

bool write_stream(std::FILE* stream, std::string_view data)
{
    return std::fwrite(data.data(), 1, data.size(), stream) == data.size() && std::fflush(stream) == 0 &&
           !std::ferror(stream);
}

}  // namespace quelmorantis
