#include "platform/settings/Registry.h"

#include "platform/settings/ConfigFolder.h"
#include "platform/settings/RegistryDocument.h"
#include "platform/settings/RegistryFile.h"
#include "platform/settings/SettingsText.h"
#include "platform/settings/UpdateBatch.h"

#include <bit>
#include <iostream>
#include <optional>
#include <vector>

// OpenKey reads and parses the file once; the reads that follow are answered
// from that copy. A write applies itself to the file as it is then
// (RegistryFile). The console writes its twelve values at exit between
// BeginUpdate and EndUpdate: one rewrite of the file, not twelve.

namespace platform {

namespace {

using settingstext::SameName;

const char* const Root = "HKEY_CURRENT_USER";

std::string Quoted(const std::string& name)
{
    return "'" + name + "'";
}

} // namespace

struct TRegistry::Impl {
    struct Pending {
        std::string name;
        std::string data;  // the value's data as the file writes it
        RegistryData parsed;
    };

    explicit Impl(std::string fileName) : file(std::move(fileName)) {}

    RegistryFile file;
    std::optional<std::string> key;  // the open key's full path
    std::string keyRefusal;          // why the key could not be opened or created
    // A key OpenKey was to create but could not, its file being in the way
    // for the moment (another console's lock held just then): every later
    // write tries again, so that one moment does not cost the whole run's
    // saves.
    std::optional<std::string> wanted;

    // Creates the wanted key now; whether the key is open.
    bool Reopen()
    {
        if (key)
            return true;
        if (!wanted)
            return false;
        if (!file.Rewrite([&](RegistryDocument& d) {
                if (!d.HasKey(*wanted))
                    d.AddKey(*wanted);
            })) {
            keyRefusal = file.Refusal();
            return false;
        }
        key = std::move(wanted);
        wanted.reset();
        keyRefusal.clear();
        return true;
    }
    UpdateBatch batch;
    std::vector<Pending> pending;

    // Writes the values into the file in one rewrite.
    bool Commit(const std::vector<Pending>& values)
    {
        std::vector<std::pair<std::string, std::string>> writes;
        for (const Pending& p : values)
            writes.emplace_back(p.name, p.data);
        return file.Rewrite([&](RegistryDocument& d) { d.SetValues(*key, writes); });
    }

    // The value's data, the batch's pending writes first; nothing when it
    // does not exist.
    std::optional<RegistryData> Find(const std::string& name) const
    {
        for (auto p = pending.rbegin(); p != pending.rend(); ++p)
            if (SameName(p->name, name))
                return p->parsed;
        if (!key || file.State() != RegistryFile::FileState::Ok)
            return std::nullopt;
        const RegistryDocument::Entry* e = file.Document().FindValue(*key, name);
        if (!e)
            return std::nullopt;
        const RegistryData d = RegistryData::Parse(e->data);
        if (d.deleted)
            return std::nullopt;
        return d;
    }

    // The bytes of a value of the given type and size, with the registry
    // accessor's errors: a value that is missing or longer than the kind
    // cannot be fetched at all, one of another type or a shorter one has the
    // wrong type.
    std::vector<std::uint8_t> Get(const std::string& name, int type, std::size_t size) const
    {
        const std::optional<RegistryData> d = Find(name);
        if (!d)
            throw ERegistryException("Failed to get data for " + Quoted(name));
        if (d->usable && d->bytes.size() > size)
            throw ERegistryException("Failed to get data for " + Quoted(name));
        if (!d->usable || d->type != type || d->bytes.size() != size)
            throw ERegistryException("Invalid data type for " + Quoted(name));
        return d->bytes;
    }

    void Put(const std::string& name, std::string data)
    {
        if (!Reopen())
            throw ERegistryException("Failed to set data for " + Quoted(name), keyRefusal);
        Pending p{name, std::move(data), {}};
        p.parsed = RegistryData::Parse(p.data);
        if (batch.Open()) {
            pending.push_back(std::move(p));
            return;
        }
        if (!Commit({p}))
            throw ERegistryException("Failed to set data for " + Quoted(name), file.Refusal());
    }

    // Writes what a batch still holds; the batch is over either way.
    void Flush()
    {
        batch.Reset();
        if (pending.empty())
            return;
        const std::vector<Pending> values = std::move(pending);
        pending.clear();
        if (!Commit(values))
            throw ERegistryException("Failed to set data for " + Quoted(values.front().name), file.Refusal());
    }
};

std::string ErrorBoxText(const ERegistryException& e)
{
    return e.Reason().empty() ? std::string(e.what()) : std::string(e.what()) + "\n" + e.Reason();
}

TRegistry::TRegistry(std::string FileName) : impl_(std::make_unique<Impl>(std::move(FileName))) {}

TRegistry::~TRegistry()
{
    try {
        impl_->Flush();
    } catch (const std::exception& e) {
        // A batch left open by an error: its values are lost, which must not
        // go unnoticed.
        std::cerr << e.what() << std::endl;
    }
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate)
{
    // A path with a leading backslash starts at the root, any other one at
    // the key that is open.
    std::string path = Key;
    const bool relative = path.empty() || path[0] != '\\';
    const std::string base = relative && impl_->key ? *impl_->key : std::string(Root);
    while (!path.empty() && path.front() == '\\')
        path.erase(0, 1);
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    const std::string full = path.empty() ? base : base + "\\" + path;

    CloseKey();
    impl_->keyRefusal.clear();
    impl_->wanted.reset();
    if (impl_->file.FileName().empty()) {
        // The file's name comes from the configuration folder; without one
        // nothing can be kept.
        impl_->keyRefusal = "The settings cannot be read or saved: " + NoConfigFolderReason();
        std::cerr << impl_->keyRefusal << std::endl;
        return false;
    }
    // The file is read here, once; the reads that follow use this copy.
    impl_->file.Reload();
    if (impl_->file.State() == RegistryFile::FileState::Ok && impl_->file.Document().HasKey(full)) {
        impl_->key = full;
        return true;
    }
    if (!CanCreate)
        return false;
    // A new key is written at once, so that a key that cannot be created is
    // known here and the first write reports it.
    if (!impl_->file.Rewrite([&](RegistryDocument& d) {
            if (!d.HasKey(full))
                d.AddKey(full);
        })) {
        impl_->keyRefusal = impl_->file.Refusal();
        impl_->wanted = full;
        return false;
    }
    impl_->key = full;
    return true;
}

void TRegistry::CloseKey()
{
    struct Closer {
        Impl& impl;
        ~Closer() { impl.key.reset(); }
    } closer{*impl_};
    impl_->Flush();
}

bool TRegistry::ValueExists(const std::string& Name) const
{
    return impl_->Find(Name).has_value();
}

double TRegistry::ReadFloat(const std::string& Name) const
{
    const std::vector<std::uint8_t> bytes = impl_->Get(Name, RegBinary, 8);
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = bits << 8 | bytes[static_cast<std::size_t>(k)];
    return std::bit_cast<double>(bits);
}

void TRegistry::WriteFloat(const std::string& Name, double Value)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(Value);
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 8; ++k)
        bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    impl_->Put(Name, BinaryDataText(bytes));
}

std::int32_t TRegistry::ReadInteger(const std::string& Name) const
{
    const std::vector<std::uint8_t> bytes = impl_->Get(Name, RegDword, 4);
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | bytes[static_cast<std::size_t>(k)];
    return static_cast<std::int32_t>(v);
}

void TRegistry::WriteInteger(const std::string& Name, std::int32_t Value)
{
    impl_->Put(Name, DwordDataText(static_cast<std::uint32_t>(Value)));
}

void TRegistry::BeginUpdate()
{
    impl_->batch.Begin();
}

void TRegistry::EndUpdate()
{
    if (impl_->batch.End())
        impl_->Flush();
}

} // namespace platform
