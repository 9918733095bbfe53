/*
 * Keeps at most one activation request in static storage: bringStripToFront() parks it there while
 * no strip is visible, and stripShown() takes it out and replays it. A newer parked request
 * replaces the older one.
 */
#include "app/StripActivation.h"

#include "app/SingleInstance.h"
#include "platform/Services.h"
#include "platform/WindowPlacement.h"
#include "strip/MainForm.h"

#include <QApplication>

#include <optional>

namespace {

std::optional<ActivationRequest>& kept()
{
    static std::optional<ActivationRequest> request;
    return request;
}

} // namespace

void bringStripToFront(const ActivationRequest& request)
{
    MainForm* strip = existing<MainForm>();
    if (!strip || !strip->isVisible()) {
        kept() = request;
        return;
    }
    QWidget* target = QApplication::activeModalWidget();
    platform::placement().bringToFront(target ? target : strip, request.startupId, request.timestamp);
}

void stripShown()
{
    // Emptied before the replay, which may park the request again if the strip is still hidden.
    if (const std::optional<ActivationRequest> request = std::exchange(kept(), std::nullopt))
        bringStripToFront(*request);
}
