#pragma once

// The Secret Service's own protocol where QtKeychain's answers are not enough: locks, the unlock prompt, true absence.
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>

class QDBusConnection;
class QObject;

namespace platform::secretservice {

inline const QString service = QStringLiteral("org.freedesktop.secrets");

// The default collection, where QtKeychain stores: unlocked, locked, not made
// yet, or no answer within the bound.
enum class DefaultCollection { Unlocked, Locked, Missing, Silent };
DefaultCollection defaultCollection(const QDBusConnection& bus, std::chrono::milliseconds bound);

// Asks the Secret Service to unlock the default collection; done(true) once it
// is unlocked, done(false) when the user dismissed the prompt or the service
// failed. A prompt the user never answers never calls done; owner, on the
// calling thread, keeps what waits for the prompt.
void unlockDefaultCollection(
    QObject* owner, QDBusConnection& bus, std::chrono::milliseconds bound, const std::function<void(bool)>& done);

// True only when the Secret Service, asked itself within the bound for each
// call, holds no item with these attributes in any collection and has no locked
// collection. A locked item whose unlock was dismissed, a read that failed or
// came back empty, and a search that leaves out what a locked collection holds
// all look absent to QtKeychain; none of them is.
bool holdsNothing(
    const QDBusConnection& bus, std::chrono::milliseconds bound, const QMap<QString, QString>& attributes);

} // namespace platform::secretservice
