#include "hid_backend.h"

namespace sorvik {

namespace {
bool IsSimPath(const std::string& path) { return path.rfind(kSimPathPrefix, 0) == 0; }
}  // namespace

TCompositeController::TCompositeController(std::vector<std::unique_ptr<IHidController>> backEnds)
    : backEnds_(std::move(backEnds)) {}

void TCompositeController::SetDeviceChangeCallback(std::function<void()> callback) {
    for (auto& backEnd : backEnds_) backEnd->SetDeviceChangeCallback(callback);
}

void TCompositeController::Enumerate(const std::function<bool(const HidDeviceInfo&, int index)>& onDevice) {
    int index = 0;
    bool goOn = true;
    for (auto& backEnd : backEnds_) {
        if (!goOn) break;
        backEnd->Enumerate([&](const HidDeviceInfo& info, int) {
            goOn = onDevice(info, index++);
            return goOn;
        });
    }
}

// Back ends are ordered: the hidapi one (if any) first, the simulated bus last; a path is owned by
// the simulated bus exactly when it carries its prefix.
IHidController* TCompositeController::Owner(const std::string& path) {
    if (backEnds_.empty()) return nullptr;
    if (IsSimPath(path)) return backEnds_.back().get();
    return backEnds_.size() > 1 ? backEnds_.front().get() : nullptr;
}

std::shared_ptr<IHidDevice> TCompositeController::CheckOut(const HidDeviceInfo& device) {
    IHidController* owner = Owner(device.path);
    return owner ? owner->CheckOut(device) : nullptr;
}

uint32_t TCompositeController::ConfigFlags(const std::string& path) {
    IHidController* owner = Owner(path);
    return owner ? owner->ConfigFlags(path) : 0;
}

}  // namespace sorvik
