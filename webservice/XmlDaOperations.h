// The operations of the gateway web service, for code that is written once per operation.
#pragma once

// The thirty operations, in the order of the service description.
#define OMBRELUX_XMLDA_OPERATIONS(X)                                                                         \
    X(GetSystemTime)                                                                                         \
    X(GetIndexUrl)                                                                                           \
    X(SetSystemTime)                                                                                         \
    X(UpdateTimer)                                                                                           \
    X(GetTimerList)                                                                                          \
    X(GetConfigFile)                                                                                         \
    X(SetCommand)                                                                                            \
    X(GetUser)                                                                                               \
    X(AddUser)                                                                                               \
    X(DeleteUser)                                                                                            \
    X(GetFirmWareInfo)                                                                                       \
    X(GetMemoryInfo)                                                                                         \
    X(GetNetWorkParameter)                                                                                   \
    X(SetNetWorkParameter)                                                                                   \
    X(GetSerialPortParameter)                                                                                \
    X(SetSerialPortParameter)                                                                                \
    X(GetAlarmList)                                                                                          \
    X(GetSMSList)                                                                                            \
    X(GetBrowseList)                                                                                         \
    X(GetHistoryList)                                                                                        \
    X(DeleteHistoryList)                                                                                     \
    X(DeleteAllHistory)                                                                                      \
    X(Browse)                                                                                                \
    X(GetProperties)                                                                                         \
    X(GetStatus)                                                                                             \
    X(Read)                                                                                                  \
    X(Subscribe)                                                                                             \
    X(SubscriptionCancel)                                                                                    \
    X(SubscriptionPolledRefresh)                                                                             \
    X(Write)
