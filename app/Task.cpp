#include "app/Task.hpp"

#include <utility>

namespace app {

Task::Task(std::string name_, Step start_, ReplyHandler rx_callback_, Step end_, std::optional<std::string> message)
    : name(std::move(name_)),
      start(std::move(start_)),
      rx_callback(std::move(rx_callback_)),
      end(std::move(end_)),
      message_(std::move(message)) {}

std::optional<std::string> Task::message() const {
    std::lock_guard lock(message_mutex_);
    return message_;
}

void Task::set_message(std::optional<std::string> message) {
    std::lock_guard lock(message_mutex_);
    message_ = std::move(message);
}

}  // namespace app
