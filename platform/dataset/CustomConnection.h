// TCustomConnection: the base of a database connection. Setting Connected
// runs the connect or disconnect step between its before and after events;
// the datasets registered as its clients are closed before it disconnects.
#pragma once

#include <functional>
#include <vector>

class TDataSet;

class TCustomConnection {
public:
    using TNotifyEvent = std::function<void(TCustomConnection&)>;

    TCustomConnection() = default;
    virtual ~TCustomConnection() = default;
    TCustomConnection(const TCustomConnection&) = delete;
    TCustomConnection& operator=(const TCustomConnection&) = delete;

    bool Connected() const { return GetConnected(); }
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    void RegisterClient(TDataSet* dataSet);
    void UnRegisterClient(TDataSet* dataSet);
    const std::vector<TDataSet*>& DataSets() const { return FDataSets; }

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual void DoConnect() = 0;
    virtual void DoDisconnect() = 0;
    virtual bool GetConnected() const = 0;

private:
    std::vector<TDataSet*> FDataSets;
};
