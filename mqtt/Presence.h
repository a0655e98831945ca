#pragma once
// The presence topic (ruvalo/ovens/<oven_id>/online, retained): whether the program runs and,
// once it has ended, how.
//
//   true                                                  while the program runs
//   {"online":false,"ended":"orderly","left_on":[1,3]}    closed by the operator or the system,
//                                                         leaving zones 1 and 3 powered ([]: none)
//   {"online":false,"ended":"lost"}                       the broker's last will: the process died
//                                                         or its PC dropped off the network; which
//                                                         zones were powered is in the last state
//
// While it runs the payload stays the plain `true` it always was, so a peer that compares the
// payload with "true" keeps working. Programs of earlier versions sent a plain `false` for
// both endings: it is read as offline, how it ended not known.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

enum class Ending { Orderly, Lost };

struct Presence {
  bool online = false;
  std::optional<Ending> ended;  // none: still running, or an earlier version's plain false
  std::vector<int> leftOn;      // zones left powered by an orderly close, ascending
  bool operator==(const Presence&) const = default;
};

// What the program publishes while it runs.
QByteArray OnlinePresence();
// What it publishes at an orderly close (zones 1..3 left powered) and what its will says.
QByteArray OrderlyEndPresence(const std::vector<int>& zonesLeftOn);
QByteArray LostPresence();
// Reads either form, and the plain true and false of earlier versions; an ending it does not
// know reads as offline, how not known. None for anything else (not JSON, no boolean
// "online", a left_on that is not a list of zones 1..3).
std::optional<Presence> PresenceOf(const QByteArray& payload);

// The session topic (ruvalo/ovens/<oven_id>/session, retained): which program publishes as the
// oven, sent at each connection.
//   {"session":"5f0c...","host":"oven-pc-7","pid":4711}
// Two programs given the same oven_id (a copied data/mqtt.ini): the one already running sees
// the newcomer's session arrive, says so and sends its own once more in answer, so the
// newcomer says so too; the fleet sees a session come back after another and shows the
// conflict on the oven's tile. A program started again sees only its past run's retained
// session, which nobody answers.
struct Session {
  QString id;    // new for every start of the program
  QString host;
  qint64 pid = 0;
  bool operator==(const Session&) const = default;
};
QByteArray SessionJson(const Session& session);
// None for anything but a session of that form (an id of 1 to 64 characters).
std::optional<Session> SessionOf(const QByteArray& payload);
