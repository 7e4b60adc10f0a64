#pragma once

#include "command/receive_request_command.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>

#include <functional>
#include <string>

namespace tarn {

// Runs one command request: parses the `commandRequest` text, creates the
// command it names, runs it on the calling thread and returns the text of
// its `commandResponse`. Every failure becomes a failure reply; nothing is
// raised to the caller. One executor serves one request.
//
// Commands that change state (settings, devices, the edit flag) run one at
// a time under one lock, and a request beyond a bounded number waiting for
// it is refused at once ("401"); the read-only ones run alongside them. The
// file transfers run one at a time outside that lock: one sent while
// another runs is refused at once ("701"). The lifecycle commands (PCS
// restart, logging start and stop, network reset, package update, the
// clock) run one at a time under a lock of their own, with a bound of their
// own, so that no number of commands waiting for the command lock holds
// them up or refuses them; logging's start and stop and the PCS restart,
// which have no failure answer, are never refused: while the lane is taken
// one equal to a request already waiting takes that one's result, any other
// waits, beyond the bound if need be. A caller that can take the answer
// later (the HTTP server) gives a way to: then a request that joins an equal
// one, or would wait past the bound, holds none of its threads; it waits as
// a queued job and is answered when its turn ends, so that the number of
// threads a client can hold in the lane stays bounded whatever it sends.
// The reboot runs at once, beside every other: nothing refuses it. A
// request that had to wait (for a lock, or for the equal request it joined)
// is not run when, at its turn, the caller says its client is gone, nor is
// the request it joined once none of their clients stays.
class ReceiveRequestCommandExecutor
{
public:
    static const std::string kTag; // "ReceiveRequestCommandExecutor"

    using CommandFactory = std::function<ReceiveRequestCommandPtr(
        const std::string& id, const std::string& name, const Poco::XML::Node* requestData)>;

    ReceiveRequestCommandExecutor();
    virtual ~ReceiveRequestCommandExecutor();

    ReceiveRequestCommandExecutor(const ReceiveRequestCommandExecutor&) = delete;
    ReceiveRequestCommandExecutor& operator=(const ReceiveRequestCommandExecutor&) = delete;

    // Takes the text of a reply given later, once, on another thread.
    using LaterReply = std::function<void(const std::string& reply)>;
    // Asked, on any thread, when a request that waited for its lane's lock
    // or for an equal request's turn gets it: false when its client is gone,
    // and then its command is not run. Empty: the client counts as there.
    using ClientStays = std::function<bool()>;

    std::string Execute(const std::string& requestText);
    // Execute, but a request that would wait holding the thread for its
    // lane's turn may be answered later through `later`: false then, with
    // reply untouched; true with the reply otherwise. A request that waited
    // runs only if `stays` (or, for one that equal requests joined, the
    // `stays` of one of them) holds when its turn comes.
    bool Execute(const std::string& requestText, const LaterReply& later, const ClientStays& stays,
                 std::string& reply);
    // Execute with the request in the lifecycle lane whatever its command:
    // for the maintenance page that resets the settings, which must work
    // however many commands wait for the command lock. A refusal names the
    // requester (the page), the request refused.
    std::string ExecuteAsLifecycle(const std::string& requestText, const std::string& requester);

    // The command of the dispatch table whose name equals the name exactly;
    // a failure command ("400", "command not found.") for any other name.
    // Never null.
    ReceiveRequestCommandPtr CreateCommand(const std::string& id, const std::string& name,
                                           const Poco::XML::Node* requestData);

    // True for a name of the table whose command changes state and runs
    // under the command lock.
    static bool RunsAlone(const std::string& name);
    // True for a name of the table whose command is a file transfer.
    static bool IsTransfer(const std::string& name);
    // True for a name of the table whose command runs in the lifecycle lane
    // (not the reboot, which runs at once).
    static bool IsLifecycle(const std::string& name);

    // Test seam: asked before the table; a command it returns is run instead
    // (under the lock when RunsAlone(name), in the transfer's place when
    // IsTransfer(name), in the lifecycle lane when IsLifecycle(name)). Null
    // restores the table.
    static void SetTestCommandFactory(CommandFactory factory);
    // Test seam: the requests waiting in the lifecycle lane, for its lock or
    // for an equal request's result, queued jobs included.
    static int LifecycleWaitingForTest();
    // Test seam: those of them that hold their caller's thread.
    static int LifecycleThreadsWaitingForTest();
    // Test seam: the requests waiting for the command lock.
    static int CommandWaitingForTest();

private:
    // False for the failure path, with the error text set (empty when the
    // document has no command).
    bool ExecuteRequest(const std::string& requestText, std::string& reply, std::string& error);
    // The command's reply, or the refusal when it must wait for a lock that
    // it may not wait for; null with deferred_ set when it is answered later.
    SendReplyCommandPtr ExecuteInLane(const ReceiveRequestCommandPtr& command, const std::string& name,
                                      const Poco::AutoPtr<Poco::XML::Document>& document);
    static std::string FailureText(const std::string& id, const std::string& code, const std::string& message);

    // Set for a request run in the lifecycle lane on a page's behalf.
    bool lifecycle_ = false;
    std::string requester_;
    LaterReply later_;
    ClientStays stays_;
    bool deferred_ = false;
};

} // namespace tarn
