#include "core/FileSystem.h"

#include <optional>

namespace zorvane {

namespace {
std::optional<InjectedFault> planned;
int seen = 0;
}  // namespace

void InjectFault(const InjectedFault& fault) noexcept {
    planned = fault;
    seen = 0;
}

void ClearFault() noexcept {
    planned.reset();
}

int detail::TakeFault(FileOp op) noexcept {
    if (!planned || planned->op != op || ++seen != planned->nth) {
        return 0;
    }
    const int error = planned->osError;
    planned.reset();
    return error;
}

}  // namespace zorvane
