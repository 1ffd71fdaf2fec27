#pragma once
// What keeps the branch transfer (and the SQL Server account sets) switched
// off in memberhub: the main window takes a set gate at creation and nothing
// clears it. Only tests construct an open one.
class TransferGate {
public:
    static TransferGate delivered() { return TransferGate(true); }
    static TransferGate openForTests() { return TransferGate(false); }
    bool isSet() const { return m_set; }

private:
    explicit TransferGate(bool set) : m_set(set) {}
    bool m_set;
};
