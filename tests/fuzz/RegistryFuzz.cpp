// The settings file as anyone may have edited it: any bytes at all. Reading
// any value of it must end in a value or the accessor's error; writing must
// make the written values read back exactly and leave every other value of
// the key reading as it did.
#include "platform/settings/Registry.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

using platform::ERegistryException;
using platform::TRegistry;
using fuzzsupport::Require;

namespace {

const std::string Key = "\\Software\\Vandermolt\\Kelmaris";

// Names read from every input; the seed files use them too. "" is the key's
// default value (@).
const char* const ReadNames[] = {"WheelsDistance", "MoveSpeedMin", "JoystickCalibrationMaxY", "V", "A", ""};
const char* const WrittenFloat = "WheelsDiameter";
const char* const WrittenInteger = "JoystickCalibrationMinX";

// A value as the console would see it: both kinds, each as the number it
// reads or the error it raises, and whether it exists.
std::string Outcome(const TRegistry& reg, const std::string& name)
{
    std::ostringstream out;
    out << (reg.ValueExists(name) ? "exists" : "missing");
    try {
        const double v = reg.ReadFloat(name);
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        out << " float " << bits;
    } catch (const ERegistryException& e) {
        out << " " << e.what();
    }
    try {
        out << " integer " << reg.ReadInteger(name);
    } catch (const ERegistryException& e) {
        out << " " << e.what();
    }
    return out.str();
}

// A file that is no registry export is moved aside with a line on standard
// error; thousands of those lines would drown libFuzzer's own output.
struct QuietStandardError {
    QuietStandardError() { std::cerr.rdbuf(nullptr); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QuietStandardError quiet;
    static const fuzzsupport::ScratchFolder folder;
    const std::string file = folder / "Kelmaris.reg";
    const std::string content(reinterpret_cast<const char*>(data), size);
    fuzzsupport::WriteFile(file, content);

    // The double and the integer written below, taken from the input's
    // length so that they vary without a separate part of the input.
    const double writtenFloat = 0.1 * static_cast<double>(size) - 3.0;
    const std::int32_t writtenInteger = -static_cast<std::int32_t>(size) * 977;

    {
        TRegistry reg(file);
        std::vector<std::string> before;
        const bool existed = reg.OpenKey(Key, false);
        if (existed)
            for (const char* name : ReadNames)
                before.push_back(Outcome(reg, name));
        // Also what the written names held: reading them must not fail in
        // any way but the accessor's errors.
        (void)Outcome(reg, WrittenFloat);
        (void)Outcome(reg, WrittenInteger);

        if (!reg.OpenKey(Key, true)) {
            Require(!existed, "a key that opened cannot be opened for writing");
            folder.Clear();
            return 0;
        }
        reg.WriteFloat(WrittenFloat, writtenFloat);
        reg.BeginUpdate();
        reg.WriteInteger(WrittenInteger, writtenInteger);
        reg.WriteFloat("MoveSpeedMax", 0.3);
        reg.EndUpdate();

        // Read back by another accessor, from the file alone.
        TRegistry again(file);
        Require(again.OpenKey(Key, false), "the written key is not found again");
        Require(again.ReadFloat(WrittenFloat) == writtenFloat, "the written double reads back differently");
        Require(again.ReadInteger(WrittenInteger) == writtenInteger, "the written integer reads back differently");
        Require(again.ReadFloat("MoveSpeedMax") == 0.3, "the batch's double reads back differently");
        if (existed) {
            for (std::size_t i = 0; i < before.size(); ++i) {
                const std::string after = Outcome(again, ReadNames[i]);
                Require(after == before[i], std::string("value '") + ReadNames[i] + "' changed by a write to others: " +
                                                before[i] + " -> " + after);
            }
        }
    }
    folder.Clear();
    return 0;
}
