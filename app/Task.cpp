/*
 * The ticket and state share one atomic word, with the state in the low two bits, so each change
 * is a compare-exchange loop that reads both at once. A failed exchange reloads `word`, and the
 * loop retries with the current ticket. The message has its own mutex.
 */
#include "app/Task.hpp"

#include <utility>

namespace app {

Task::Task(std::string name_, Step start_, ReplyHandler rx_callback_, Step end_, std::optional<std::string> message,
           Interrupt interrupt_)
    : name(std::move(name_)),
      start(std::move(start_)),
      rx_callback(std::move(rx_callback_)),
      end(std::move(end_)),
      interrupt(std::move(interrupt_)),
      message_(std::move(message)) {}

std::pair<std::uint64_t, TaskState> Task::ticket_and_state() const {
    const std::uint64_t word = word_.load();
    return {ticket_of(word), state_of(word)};
}

void Task::set_state(TaskState state) {
    std::uint64_t word = word_.load();
    while (!word_.compare_exchange_weak(word, word_of(ticket_of(word), state))) {
    }
}

bool Task::set_state_for(std::uint64_t ticket, TaskState state) {
    std::uint64_t word = word_.load();
    for (;;) {
        // A step for an earlier run changes nothing.
        if (ticket_of(word) != ticket) return false;
        // Once the run is FINISHED, asking for FINISHED again reports true and anything else
        // reports false, with no change: finish() after an end succeeds, while activate() fails.
        if (state_of(word) == TaskState::FINISHED) return state == TaskState::FINISHED;
        if (word_.compare_exchange_weak(word, word_of(ticket, state))) return true;
    }
}

std::uint64_t Task::renew() {
    std::uint64_t word = word_.load();
    while (!word_.compare_exchange_weak(word, word_of(ticket_of(word) + 1, TaskState::IDLE))) {
    }
    // Taken from the word actually swapped out. For ticket 7 ACTIVE, the new word is 8<<2|0 = 32
    // and the call answers 8.
    return ticket_of(word) + 1;
}

void Task::retire() {
    std::uint64_t word = word_.load();
    // A new ticket, so set_state_for with the old ticket now fails.
    while (!word_.compare_exchange_weak(word, word_of(ticket_of(word) + 1, TaskState::FINISHED))) {
    }
}

std::optional<std::string> Task::message() const {
    std::lock_guard lock(message_mutex_);
    return message_;
}

void Task::set_message(std::optional<std::string> message) {
    std::lock_guard lock(message_mutex_);
    message_ = std::move(message);
}

}  // namespace app
