/*
 * Owns both pcsc-lite monitors and makes card connections.
 */
#include "NFC/pcsc/winscard_service.hpp"

#include <algorithm>

#include "NFC/pcsc/winscard_connection.hpp"
#include "NFC/pcsc/winscard_context.hpp"

namespace nfc::pcsc {

WinscardService::WinscardService(WinscardTiming timing)
    : reader_monitor_(timing.reader_period), card_monitor_(timing.card_period) {}

WinscardService::~WinscardService() = default;

std::shared_ptr<CardConnection> WinscardService::create_connection(const Card& card) {
    WinscardContext context;
    const auto names = context.list_readers();
    // A connection is made only for a reader listed right now, and it takes over the context that
    // listed it.
    if (std::find(names.begin(), names.end(), card.reader) == names.end()) return nullptr;
    return std::make_shared<WinscardConnection>(std::move(context), card.reader);
}

}  // namespace nfc::pcsc
