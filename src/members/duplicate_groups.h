#pragma once
// Reading duplicate groups as the member registry sends them, and working out which records
// a merge or a deletion may touch.
#include "platform/json_values.h"

#include <QList>
#include <QSet>
#include <QString>

namespace duplicate_groups {

// `duplicate_key` as text ("" when missing).
QString keyOf(const Json& group);
// `keep_id` / `total` read as whole numbers (0 when missing or not numeric).
qint64 keepIdOf(const Json& group);
qint64 totalOf(const Json& group);
// Entries of `duplicate_ids` as received (0 when it is not an array).
int receivedIdCount(const Json& group);
// `duplicate_ids` elements read as whole numbers, those above 0, in their order.
QList<qint64> validIds(const Json& group);

// One group of a merge or deletion run, with the ids that may be sent for it.
struct PlannedGroup {
    Json group;
    qint64 keepId = 0;
    QList<qint64> ids;
};

// Records a run must leave alone besides those its own groups keep: the records that other
// groups on the screen keep, and those already deleted or merged away there.
struct Protected {
    QSet<qint64> kept;
    QSet<qint64> gone;
};

// The `keep_id`s above 0 of the groups.
QSet<qint64> keptIds(const QList<Json>& groups);

// The groups of one run and the ids each may send. A record that any group of the run keeps, or
// that `also` names, is never sent; a group without a record to keep, or whose record to keep is
// gone, sends nothing; a record is sent for the first group that lists it only. Groups left with
// nothing to send are dropped.
QList<PlannedGroup> planRun(const QList<Json>& groups, const Protected& also = {});
int idCount(const QList<PlannedGroup>& plan);

} // namespace duplicate_groups
