#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// Raised by TRegistry; the message names the value, e.g.
// "Invalid data type for 'WheelsDiameter'". A refused write also carries
// why, as standard error told it: the file, and what stood in the way.
class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const std::string& Message, std::string Reason = {})
        : std::runtime_error(Message), reason_(std::move(Reason))
    {
    }
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// What an error box shows for e: its message first, as users know it, and
// the reason, where there is one, on the next line.
std::string ErrorBoxText(const ERegistryException& e);

// The per-user registry key the console keeps its settings in, stored as a
// text file in the registry export format (RegistryDocument, kept by
// RegistryFile). The file stands for HKEY_CURRENT_USER: OpenKey selects a
// key path inside it.
class TRegistry {
public:
    // FileName: the file that holds the user's keys.
    explicit TRegistry(std::string FileName);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens the key path (e.g. "\\Software\\Vandermolt\\Kelmaris"), creating
    // it when CanCreate; false when it can be neither opened nor created.
    bool OpenKey(const std::string& Key, bool CanCreate);
    // Closes the key; whatever is still unwritten is written (a failure
    // raises as EndUpdate does; the key is closed all the same).
    void CloseKey();

    bool ValueExists(const std::string& Name) const;

    // A REG_BINARY value of exactly 8 bytes holding a little-endian double.
    double ReadFloat(const std::string& Name) const;
    void WriteFloat(const std::string& Name, double Value);
    // A REG_DWORD, read as a signed 32-bit integer.
    std::int32_t ReadInteger(const std::string& Name) const;
    void WriteInteger(const std::string& Name, std::int32_t Value);

    // Between BeginUpdate and EndUpdate the writes are collected and the file
    // is written once, at EndUpdate; a failure there raises "Failed to set
    // data for '<the first value written in the batch>'". Reads meanwhile
    // see the collected values; pairs may nest (the outermost EndUpdate
    // writes). A batch still open when the accessor is destroyed is written
    // then (a failure goes to standard error).
    void BeginUpdate();
    void EndUpdate();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
