// A connection runs its connect and disconnect steps between the four events
// and closes its datasets before it disconnects.
#include "TestDataSets.h"

#include "platform/dataset/CustomConnection.h"
#include "platform/dataset/DatabaseError.h"

#include <gtest/gtest.h>

namespace {

// Checks that a connection runs its connect and disconnect steps between the Before and After
// events, and closes its registered datasets before disconnecting. TTestConnection appends each
// DoConnect and DoDisconnect call to a shared log and can be made to fail connecting by raising a
// database error. GetConnected reports its own flag. Events, dataset closings and these steps all
// append to one log, so each test compares a single ordered list.
class TTestConnection : public TCustomConnection {
public:
    // Must point to a live vector before connecting or disconnecting, since both steps write
    // through it without a check.
    std::vector<std::string>* Log = nullptr;
    bool FailConnect = false;

protected:
    void DoConnect() override {
        Log->push_back("connect");
        if (FailConnect)
            DatabaseError(u"cannot connect");
        FConnected = true;
    }
    void DoDisconnect() override {
        Log->push_back("disconnect");
        FConnected = false;
    }
    bool GetConnected() const override { return FConnected; }

private:
    bool FConnected = false;
};

TEST(CustomConnection, ConnectsBetweenItsEventsAndClosesItsDataSets)
{
    std::vector<std::string> log;
    TTestConnection connection;
    connection.Log = &log;
    connection.BeforeConnect = [&](TCustomConnection&) { log.push_back("BeforeConnect"); };
    connection.AfterConnect = [&](TCustomConnection&) { log.push_back("AfterConnect"); };
    connection.BeforeDisconnect = [&](TCustomConnection&) { log.push_back("BeforeDisconnect"); };
    connection.AfterDisconnect = [&](TCustomConnection&) { log.push_back("AfterDisconnect"); };

    TMemoryDataSet dataSet;
    DefineWordList(dataSet);
    dataSet.AfterClose = [&](TDataSet&) { log.push_back("dataset closed"); };
    connection.RegisterClient(&dataSet);

    connection.SetConnected(true);
    connection.SetConnected(true);  // already connected: nothing happens
    dataSet.Open();
    connection.SetConnected(false);
    // Disconnecting closes the open dataset after BeforeDisconnect and before the disconnect step
    // itself.
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "connect", "AfterConnect", "BeforeDisconnect",
                                             "dataset closed", "disconnect", "AfterDisconnect"}));
    EXPECT_FALSE(dataSet.Active());
    // Unregistering the only dataset leaves the connection with none.
    connection.UnRegisterClient(&dataSet);
    EXPECT_TRUE(connection.DataSets().empty());
}

TEST(CustomConnection, AbortOrAFailedConnectLeavesItDisconnected)
{
    std::vector<std::string> log;
    TTestConnection connection;
    connection.Log = &log;
    // An Abort in BeforeConnect stops Open before the connect step, so nothing is logged and the
    // connection stays disconnected.
    connection.BeforeConnect = [](TCustomConnection&) { Abort(); };
    EXPECT_THROW(connection.Open(), EAbort);
    EXPECT_FALSE(connection.Connected());
    EXPECT_TRUE(log.empty());

    connection.BeforeConnect = nullptr;
    connection.FailConnect = true;
    bool after = false;
    connection.AfterConnect = [&](TCustomConnection&) { after = true; };
    // A failing connect step raises EDatabaseError and AfterConnect never runs.
    EXPECT_THROW(connection.Open(), EDatabaseError);
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(after);
}

}  // namespace
