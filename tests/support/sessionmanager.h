// A small desktop session manager for end-to-end tests (X session management over ICE, the
// protocol a desktop's logout speaks): it listens, lets programs register, and on request asks
// them whether the session may end (SaveYourself with shutdown), grants the interaction they
// ask for and records what they answer. Everything ICE runs on one thread of its own; the test
// talks to it through Post and the recorded events.
#pragma once

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varn_test {

// Plays the manager's side of one X session for a test. The constructor opens the listeners and
// starts Serve, a loop that accepts a connection, lets the ICE library turn incoming messages into
// the callbacks set by NewClient, and then runs the work queued by Post. The callbacks answer the
// program at once and leave a trace through Record, which the test polls with HasClient and
// HasEvent. A test first checks ok(), hands address() to the program, and waits for HasClient
// before it calls RequestShutdown.
class SessionManager {
  public:
    SessionManager() {
        char error[256] = "";
        // A failure here or at the listening step leaves networkIds_ empty and the thread
        // unstarted, so ok() answers false and the destructor skips the join.
        if (!SmsInitialize("varn-test", "1.0", NewClient, this, HostAllowed, sizeof error, error))
            return;
        if (!IceListenForConnections(&listenCount_, &listeners_, sizeof error, error)) return;
        // Host checks exist at two levels: this one is for setting up the ICE connection, the one
        // given to SmsInitialize for the session protocol on top of it. Both answer True, so a
        // program with no authentication entry is let in.
        for (int i = 0; i < listenCount_; ++i)
            IceSetHostBasedAuthProc(listeners_[i], HostAllowed);
        char* ids = IceComposeNetworkIdList(listenCount_, listeners_);
        if (ids) {
            networkIds_ = ids;
            std::free(ids);
        }
        // Started last: Serve reads listeners_ and listenCount_ without a lock, which holds
        // because neither changes while it runs.
        thread_ = std::thread([this] { Serve(); });
    }
    ~SessionManager() {
        stop_ = true;
        // The thread must be gone before the teardown below, which uses client_ and connection_
        // without the lock. Serve sees stop_ after at most one 20 ms poll plus the handlers and
        // work of that pass.
        if (thread_.joinable()) thread_.join();
        if (client_) SmsCleanUp(client_);
        if (connection_) {
            // Without negotiation the close does not wait for the program to agree, which it may
            // no longer be there to do.
            IceSetShutdownNegotiation(connection_, False);
            IceCloseConnection(connection_);
        }
        if (listeners_) IceFreeListenObjs(listenCount_, listeners_);
    }
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    bool ok() const { return !networkIds_.empty(); }
    // The value of SESSION_MANAGER for the programs of this session.
    const std::string& address() const { return networkIds_; }

    bool HasClient() {
        std::lock_guard<std::mutex> lock(mutex_);
        // client_ is set as soon as the program opens the session protocol, before it has
        // registered, so both are needed.
        return client_ != nullptr && registered_;
    }
    // The logout: asks the registered program to save itself before the session shuts down,
    // and lets it ask the user.
    void RequestShutdown() {
        // The check for a client happens when the work runs, not when it is posted; with none
        // connected by then the request is dropped.
        Post([this] {
            if (client_) SmsSaveYourself(client_, SmSaveBoth, True, SmInteractStyleAny, False);
        });
    }
    // What the program answered, in order: "interact", "interact-done cancel=0|1",
    // "save-done success=0|1".
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool HasEvent(const std::string& event) {
        // Compares whole entries in a copy of the list: "interact" does not match "interact-done
        // cancel=0".
        for (const std::string& e : Events())
            if (e == event) return true;
        return false;
    }

  private:
    void Post(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(mutex_);
        work_.push_back(std::move(work));
    }
    void Record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }

    void Serve() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (int i = 0; i < listenCount_; ++i)
                fds.push_back({IceGetListenConnectionNumber(listeners_[i]), POLLIN, 0});
            if (connection_) fds.push_back({IceConnectionNumber(connection_), POLLIN, 0});
            // Post does not wake the poll, so the 20 ms limit is also about the longest that
            // queued work waits on an idle connection.
            poll(fds.data(), fds.size(), 20);
            for (int i = 0; i < listenCount_; ++i) {
                // The listeners fill the first listenCount_ entries of fds, so i indexes both. One
                // connection is served at a time; while it lasts, others are not accepted.
                if (!(fds[size_t(i)].revents & POLLIN) || connection_) continue;
                IceAcceptStatus status;
                connection_ = IceAcceptConnection(listeners_[i], &status);
            }
            if (connection_ && (fds.back().revents & (POLLIN | POLLHUP))) {
                // The callbacks run inside this call, on this thread. The mutex must not be held
                // here, because they lock it themselves and it is not recursive.
                if (IceProcessMessages(connection_, nullptr, nullptr) ==
                    IceProcessMessagesIOError) {
                    IceCloseConnection(connection_);
                    connection_ = nullptr;
                    std::lock_guard<std::mutex> lock(mutex_);
                    client_ = nullptr;
                }
            }
            std::vector<std::function<void()>> work;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Taken out under the lock but run without it, so that work may itself call Post
                // or Record; anything posted meanwhile waits for the next pass.
                work.swap(work_);
            }
            for (auto& w : work)
                w();
        }
    }

    static Bool HostAllowed(char*) { return True; }

    // Called by the session library when a program opens the protocol; data is the pointer given
    // to SmsInitialize. Each bit in the mask announces a callback filled in below, so the two must
    // be changed together. Answering 1 accepts the program.
    static Status NewClient(SmsConn connection, SmPointer data, unsigned long* mask,
                            SmsCallbacks* callbacks, char**) {
        auto* self = static_cast<SessionManager*>(data);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->client_ = connection;
        }
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
                SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask |
                SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        callbacks->register_client.callback = [](SmsConn c, SmPointer d, char*) -> Status {
            auto* s = static_cast<SessionManager*>(d);
            char* id = SmsGenerateClientID(c);
            // The fallback is a literal, which is why only a generated id is freed.
            Status ok = SmsRegisterClientReply(c, id ? id : const_cast<char*>("varn-test-1"));
            if (id) std::free(id);
            std::lock_guard<std::mutex> lock(s->mutex_);
            s->registered_ = true;
            return ok;
        };
        callbacks->register_client.manager_data = self;
        callbacks->interact_request.callback = [](SmsConn c, SmPointer d, int) {
            // Recorded before the grant, so "interact" comes ahead of the "interact-done" it leads
            // to.
            static_cast<SessionManager*>(d)->Record("interact");
            SmsInteract(c);
        };
        callbacks->interact_request.manager_data = self;
        callbacks->interact_done.callback = [](SmsConn, SmPointer d, Bool cancel) {
            static_cast<SessionManager*>(d)->Record(std::string("interact-done cancel=") +
                                                    (cancel ? "1" : "0"));
        };
        callbacks->interact_done.manager_data = self;
        // Does nothing: here a save is started by RequestShutdown, not by the program.
        callbacks->save_yourself_request.callback = [](SmsConn, SmPointer, int, Bool, int, Bool,
                                                       Bool) {};
        callbacks->save_yourself_request.manager_data = self;
        // Phase two normally waits until the other programs have finished phase one; with a single
        // client it can be granted at once.
        callbacks->save_yourself_phase2_request.callback = [](SmsConn c, SmPointer) {
            SmsSaveYourselfPhase2(c);
        };
        callbacks->save_yourself_phase2_request.manager_data = self;
        callbacks->save_yourself_done.callback = [](SmsConn, SmPointer d, Bool success) {
            static_cast<SessionManager*>(d)->Record(std::string("save-done success=") +
                                                    (success ? "1" : "0"));
        };
        callbacks->save_yourself_done.manager_data = self;
        callbacks->close_connection.callback = [](SmsConn c, SmPointer d, int, char**) {
            auto* s = static_cast<SessionManager*>(d);
            // This frees the session object, so client_ is cleared to keep queued work and the
            // destructor from using it. The ICE connection beneath is left to Serve.
            SmsCleanUp(c);
            std::lock_guard<std::mutex> lock(s->mutex_);
            if (s->client_ == c) s->client_ = nullptr;
        };
        callbacks->close_connection.manager_data = self;
        // The callback owns the properties and the array that holds them. Nothing is kept, which
        // is why get_properties below answers with a count of 0.
        callbacks->set_properties.callback = [](SmsConn, SmPointer, int count, SmProp** props) {
            for (int i = 0; i < count; ++i)
                SmFreeProperty(props[i]);
            std::free(props);
        };
        callbacks->set_properties.manager_data = self;
        callbacks->delete_properties.callback = [](SmsConn, SmPointer, int count, char** names) {
            for (int i = 0; i < count; ++i)
                std::free(names[i]);
            std::free(names);
        };
        callbacks->delete_properties.manager_data = self;
        callbacks->get_properties.callback = [](SmsConn c, SmPointer) {
            SmsReturnProperties(c, 0, nullptr);
        };
        callbacks->get_properties.manager_data = self;
        return 1;
    }

    int listenCount_ = 0;
    IceListenObj* listeners_ = nullptr;
    std::string networkIds_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Guards client_, registered_, events_ and work_, which the test's thread and the serving
    // thread share. client_ is written only on the serving thread, so code running there may read
    // it without the lock.
    std::mutex mutex_;
    // Belongs to the serving thread; the destructor touches it only after the join, so it needs no
    // lock.
    IceConn connection_ = nullptr;
    SmsConn client_ = nullptr;
    bool registered_ = false;
    std::vector<std::string> events_;
    std::vector<std::function<void()>> work_;
};

} // namespace varn_test
