/*
 * Sends a buffer out through a handle in bounded pieces, and decides whether a file is the
 * operator's by comparing its owner's SID with two SIDs read from the process token.
 */
#include "sysio/windows_io.h"

#include <aclapi.h>

bool write_all(HANDLE handle, const char* data, std::size_t size)
{
    while (size > 0) {
        // The cap keeps the cast to DWORD lossless: 150000 bytes go out as 65536, 65536 and 18928
        // when each write is taken whole.
        DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_HANDLE_DISK_FULL);  // nothing taken and no error: no room
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool token_sid(TOKEN_INFORMATION_CLASS what, char* buffer, DWORD size)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD needed = 0;
    bool ok = GetTokenInformation(token, what, buffer, size, &needed) != 0;
    CloseHandle(token);
    return ok;
}

bool owned_by_operator(HANDLE handle)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    // The structures read into these buffers hold pointers, hence the alignment; the second query
    // runs only if the first gives no match.
    alignas(8) char user[256], default_owner[256];
    bool own = (token_sid(TokenUser, user, sizeof user) &&
                EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid)) ||
               (token_sid(TokenOwner, default_owner, sizeof default_owner) &&
                EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(default_owner)->Owner));
    // owner points into descriptor, so this waits until both comparisons are done.
    LocalFree(descriptor);
    return own;
}
