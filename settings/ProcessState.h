#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The server settings, kept between runs in "zemlot.ini" in the working folder.
struct ServerSettings {
    QString smtpServer;
    QString pop3Server;
    QString mailAddress;
    // 1 logs in with APOP, 0 without; the mail check takes every value but 0 as APOP.
    qint16 useApop = 0;
};

// The user ID and password used for the login; never written to a file as such.
struct Credentials {
    QString userId;
    QString password;
};

// The state of the whole process, from its start to its end; empty and 0 at start.
struct ProcessState {
    ServerSettings serverSettings;
    Credentials credentials;
    // The user ID and password that OK in the ID and password dialog set in this
    // run, saved or not; empty until then.
    Credentials enteredCredentials;
    // The pair that the last OK with the save box ticked could not store (its
    // password could not be protected): for the rest of the run it stands in for
    // the stored pair, as if the save had worked, until a later save succeeds.
    std::optional<Credentials> unstoredCredentials;
    // OpenedByMailCheck: 1 from the moment the mail check hands a message count to
    // the game window until the next game over. A load of the game window while it
    // is 1 starts no game.
    qint16 openedByMailCheck = 0;
    // TopmostToggleCount: uses of the always-on-top icon in this run. Even, the next
    // use sets always-on-top; odd, it clears it. Not stored.
    qint16 topmostToggleCount = 0;
};

ProcessState& processState();
inline ServerSettings& serverSettings() { return processState().serverSettings; }
inline Credentials& credentials() { return processState().credentials; }

// The pair a check logs in with: the stored pair (or the pair that a failed save
// of this run meant to store, ahead of it) when both the user ID and the password
// are there, else the pair OK set in this run when both are set. The two are
// never mixed. An empty pair means neither is complete: ask the user.
Credentials credentialsForLogin(const Credentials& stored);

// Everything back to its value at process start (tests).
void resetProcessState();
