#pragma once

#include <QString>
#include <functional>
#include <memory>

struct ServerContext;

// Where the work for a registrar runs. The server gives every registrar (every device, where
// several records reach one) a lane of its own, a thread with its own database connection and
// driver objects, so that each registrar prints at its own pace. The polling tick hands each
// item found (a receipt file, a queued receipt) to its registrar's lane; the lane runs the
// items in the order handed, one at a time. A context without lanes (tests, tools, and the
// lanes' own contexts) does the work itself.
//
// Thread use: the dispatching context's thread calls hand() and holdAll(); a lane's job runs
// on that lane's thread with that lane's context.
class RegistrarLanes {
public:
    using Job = std::function<void(ServerContext&)>;

    virtual ~RegistrarLanes() = default;

    // Hands job, the work on item (a name unique among the items of all kinds: "file:N.chk"),
    // to the lane of registrar num, after what that lane was handed before. The item counts as
    // in hand until the job has run (or was dropped at shutdown). False when registrar num has
    // no lane (no such record): the caller does the work itself, under holdAll().
    virtual bool hand(int num, const QString& item, Job job) = 0;
    // True while item is in a lane's hands: a scan does not hand it out again.
    virtual bool inHand(const QString& item) const = 0;

    // Keeps every lane at rest, each after the item at work (or, with handed, after every
    // item handed to it so far), its device line given back, for as long as the returned
    // object lives: what a context without a lane does on a registrar then never meets a
    // lane's document, and with handed it comes after the work the scan handed out before it.
    class Hold {
    public:
        virtual ~Hold() = default;
    };
    virtual std::unique_ptr<Hold> holdAll(bool handed = false) = 0;

    // Ends every lane after the document at work, its database connection and drivers closed;
    // what it was handed and had not begun waits for the next scan. The next work handed makes
    // the lanes anew.
    virtual void closeAll() = 0;
};
