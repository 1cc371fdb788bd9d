/*
 * Owns one SCARDCONTEXT and lists readers through it. A context is established on demand and
 * dropped after a failed listing, so the next call starts afresh. A moved-from context holds no
 * handle and releases nothing. The shared reader_states_lock serialises the calls that refresh
 * libpcsclite's process-wide reader states.
 */
#include "NFC/pcsc/winscard_context.hpp"

#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace nfc::pcsc {

WinscardContext::~WinscardContext() { release(); }

WinscardContext::WinscardContext(WinscardContext&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), valid_(std::exchange(other.valid_, false)) {}

WinscardContext& WinscardContext::operator=(WinscardContext&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, 0);
        valid_ = std::exchange(other.valid_, false);
    }
    return *this;
}

std::mutex& reader_states_lock() {
    // A function-local static is initialised once, thread-safely, so all contexts and connections
    // share this one mutex.
    static std::mutex lock;
    return lock;
}

bool WinscardContext::establish() {
    if (valid_) return true;
    SCARDCONTEXT handle = 0;
    std::lock_guard lock(reader_states_lock());
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &handle) != SCARD_S_SUCCESS) return false;
    handle_ = handle;
    valid_ = true;
    return true;
}

void WinscardContext::release() {
    if (!valid_) return;
    SCardReleaseContext(handle_);
    handle_ = 0;
    valid_ = false;
}

LONG WinscardContext::try_list(std::vector<std::string>& names) {
    names.clear();
    if (!establish()) return SCARD_E_NO_SERVICE;
    // Auto-allocation avoids the size query racing a reader arriving.
    LPSTR buffer = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    std::lock_guard lock(reader_states_lock());
    const LONG rv = SCardListReaders(handle_, nullptr, reinterpret_cast<LPSTR>(&buffer), &length);
    // Having no reader counts as success with an empty list, so list_readers does not release the
    // context for it.
    if (rv == SCARD_E_NO_READERS_AVAILABLE) return SCARD_S_SUCCESS;
    if (rv != SCARD_S_SUCCESS) return rv;
    // A multi-string: names ended by NUL, the list by an empty name.
    const char* p = buffer;
    const char* end = buffer + length;
    // Stops at the empty name that ends the list or at the returned length, whichever comes first;
    // for example, "A\0B\0\0" yields A and B.
    while (p < end && *p != '\0') {
        const size_t n = strnlen(p, static_cast<size_t>(end - p));
        names.emplace_back(p, n);
        p += n + 1;
    }
    SCardFreeMemory(handle_, buffer);
    return SCARD_S_SUCCESS;
}

std::vector<std::string> WinscardContext::list_readers() {
    std::vector<std::string> names;
    if (try_list(names) == SCARD_S_SUCCESS) return names;
    // Releasing before the retry makes try_list establish a new context, which can reach a
    // restarted daemon.
    release();
    if (try_list(names) == SCARD_S_SUCCESS) return names;
    release();
    return {};
}

std::string error_text(LONG rv) {
    return fmt::format("{} (0x{:08X})", pcsc_stringify_error(rv), static_cast<uint32_t>(rv));
}

}  // namespace nfc::pcsc
