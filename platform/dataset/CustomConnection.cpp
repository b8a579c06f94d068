/*
 * Runs connecting and disconnecting between their before and after events, and keeps a
 * duplicate-free list of client datasets.
 */
#include "platform/dataset/CustomConnection.h"

#include "platform/dataset/DataSet.h"

#include <algorithm>

void TCustomConnection::SetConnected(bool value) {
    if (value == GetConnected())
        return;
    if (value) {
        if (BeforeConnect) BeforeConnect(*this);
        DoConnect();
        if (AfterConnect) AfterConnect(*this);
    } else {
        if (BeforeDisconnect) BeforeDisconnect(*this);
        // Clients close after BeforeDisconnect and before DoDisconnect; walking a copy keeps the
        // loop intact if Close changes the list.
        for (TDataSet* dataSet : std::vector<TDataSet*>(FDataSets))
            dataSet->Close();
        DoDisconnect();
        if (AfterDisconnect) AfterDisconnect(*this);
    }
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
    if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
        FDataSets.push_back(dataSet);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}
