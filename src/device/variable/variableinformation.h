#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/byte_data_holder.h"
#include "device/error_code.h"

namespace tarn {

class DeviceOperationInterface;
class QueryInterface;
class VariableBit;
class Variableinformation;

using VariableAttributes = std::unordered_map<std::string, std::string>;
using VariableList = std::vector<std::shared_ptr<Variableinformation>>;

// One variable of a device definition: a field of a request frame, a field or
// value of a reply frame, or an error flag of a device. The base class holds
// what every type shares and answers every typed operation with "nothing";
// the types supply their wire form.
//
// data, length and baseAddress always mean the received register data, its
// length in bytes and the register address of its first register. Every
// read checks offset + size against length first. Nothing here throws.
class Variableinformation
{
public:
    Variableinformation(std::string name, std::string unit, int scaleFactor, std::string measurementId, int address);
    virtual ~Variableinformation();

    Variableinformation(const Variableinformation&) = delete;
    Variableinformation& operator=(const Variableinformation&) = delete;

    // Size of the field in bytes; 0 when its length is not fixed.
    virtual int GetByteSize() const;
    // Room the ASCII builder reserves for the field.
    virtual int GetSize() const;
    // Reads the value at the field's place and hands it to the device when
    // it passes the range check.
    virtual void SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                                    int baseAddress) const;
    // The field's value equals the number in text.
    virtual bool IsEqualValue(const unsigned char* data, size_t length, int baseAddress,
                              const std::string& text) const;
    // The 1-based bit named by bitText is set in the field's value.
    virtual bool IsBitSet(const unsigned char* data, size_t length, int baseAddress,
                          const std::string& bitText) const;
    // Writes the value given as text in the wire form at byteOffset; the
    // bytes written, 0 when it does not fit or the text is not valid.
    virtual int SetValueText(const std::string& text, unsigned char* buffer, size_t bufferLength,
                             size_t byteOffset) const;
    virtual int SetValueInt(int value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const;
    // 64 bits on every platform: an address less its offset can leave the
    // 32-bit range, and a 32-bit long would wrap it into a valid number.
    virtual int SetValueLong(int64_t value, unsigned char* buffer, size_t bufferLength, size_t byteOffset) const;
    // The raw value; on failure 0 and *error (when given) -1 (address below
    // baseAddress) or -2 (data too short).
    virtual int32_t ReadValue(const unsigned char* data, size_t length, int baseAddress, int* error) const;
    // Appends this variable's error records to one of the two lists.
    virtual void EvaluateErrorCode(const unsigned char* data, size_t length, int baseAddress, VariableList& occurring,
                                   VariableList& notOccurring, const std::shared_ptr<Variableinformation>& self);
    // Bit-field types keep the bit; others ignore it.
    virtual void AddBitVariable(const std::shared_ptr<VariableBit>& bit);
    // True when "ErrCode" and "ErrLevel" are both set, or "ErrCodeListId" is.
    virtual bool HasErrorCode() const;
    // A new variable of the same class from name, unit, scale factor,
    // measurement id and address only.
    virtual std::unique_ptr<Variableinformation> Clone() const;

    std::string GetName() const { return name_; }
    std::string GetUnit() const { return unit_; }
    int GetScaleFactor() const { return scaleFactor_; }
    std::string GetMeasurementId() const { return measurementId_; }
    int GetAddress() const { return address_; }
    double GetVariableOffset() const { return variableOffset_; }
    std::string GetBranchNumber() const { return branchNumber_; }
    std::string GetReceivedText() const { return receivedText_; }
    int GetBit() const { return bit_; }
    const VariableAttributes& GetAttributes() const { return attributes_; }
    const std::shared_ptr<ErrorCodes>& GetErrorCodes() const { return errorCodes_; }

    void SetAddress(int address) { address_ = address; }
    void SetUnit(const std::string& unit) { unit_ = unit; }
    void SetMeasurementId(const std::string& measurementId) { measurementId_ = measurementId; }
    void SetVariableOffset(double offset) { variableOffset_ = offset; }
    void SetBit(int bit) { bit_ = bit; }
    void SetReceivedText(const std::string& text) { receivedText_ = text; }
    void SetErrorCodes(std::shared_ptr<ErrorCodes> errorCodes) { errorCodes_ = std::move(errorCodes); }
    // "%02d" of n.
    void SetBranchNumber(int n);
    // Takes over the map the holder gives up; an empty holder leaves no attributes.
    void SetAttributeMap(std::unique_ptr<VariableAttributes> attributes);
    // Sets or adds one attribute.
    void SetAttribute(const std::string& name, const std::string& value);

    // The attribute's text, or an empty text.
    std::string GetAttribute(const std::string& name) const { return AttributeRef(name); }
    std::string GetErrCode() const;
    std::string GetErrLevel() const;
    std::string GetDesc() const;
    std::string GetDeviceNumber() const;
    std::string GetStatusCode() const;
    std::string GetDefaultValue() const;
    std::string GetNumber() const;
    std::string GetErrCodeList() const;
    std::string GetIndex() const;
    // StringUtil::ToInt of "target"; 0 when absent.
    int GetTarget() const;

    bool IsByteCount() const;
    bool IsSlaveAddress() const;
    bool IsData() const;
    bool IsErrorCheck() const;
    bool IsUnit() const;
    bool IsCsv() const;
    bool IsUnknownBinary() const;
    bool IsString() const;
    // "DefaultValue" is "none", case ignored.
    bool IsDefaultValueNone() const;

    // Byte offset of the field in data: (Address - baseAddress) x
    // bytesPerAddress, plus one for a one-byte field in 2-byte registers;
    // -1 when Address is below baseAddress.
    int64_t GetByteOffset(int baseAddress, int bytesPerAddress = 2) const;
    // A copy of the field's bytes; empty when the field is not wholly inside data.
    std::shared_ptr<ByteDataHolder> GetRawBytes(const unsigned char* data, size_t length, int baseAddress,
                                                int bytesPerAddress = 2) const;
    bool HasData(const unsigned char* data, size_t length, int baseAddress) const;
    // a = a AND b byte by byte; false when either is empty or the sizes differ.
    static bool AndBytes(const std::shared_ptr<ByteDataHolder>& a, const std::shared_ptr<ByteDataHolder>& b);
    // False when value is below "minvalue" or above "maxvalue". A bound that
    // is no number refuses every value and is logged once.
    bool CheckRange(double value) const;
    // One record per entry of ErrorCodes with a value: occurring when the
    // field equals the entry's value.
    void EvaluateErrorCodeList(const unsigned char* data, size_t length, int baseAddress, VariableList& occurring,
                               VariableList& notOccurring) const;
    // Writes this variable's field of a request frame at dest and returns the
    // bytes written (0 for a field left out). frameStart/frameLength are the
    // frame bytes written so far, for the check code.
    int BuildRequestField(unsigned char* dest, size_t capacity, DeviceOperationInterface& device,
                          const QueryInterface& query, const std::string& protocolName, const std::string& checkName,
                          const unsigned char* frameStart, size_t frameLength) const;

protected:
    // Causes of a logged refusal, each logged once per variable.
    enum Refusal : unsigned
    {
        kRefusedRange = 1u << 0,
        kRefusedIndex = 1u << 1,
        kRefusedMask = 1u << 2,
        kRefusedRequest = 1u << 3,
        kRefusedCompare = 1u << 4,
    };

    const std::string& AttributeRef(const std::string& name) const;
    // Start of the field's bytes in data, or null with *error -1 (address
    // below base) or -2 (field not wholly inside data).
    const unsigned char* LocateField(const unsigned char* data, size_t length, int baseAddress, int bytesPerAddress,
                                     int* error) const;
    // True when size bytes fit into the buffer at byteOffset.
    static bool FitsInBuffer(const unsigned char* buffer, size_t bufferLength, size_t byteOffset, size_t size);
    // Hands a finite value to the device; a NaN or infinity is dropped.
    // registerBits: the width of an unsigned register the value was read
    // from as it stands, 0 for any other value.
    void HandOnValue(DeviceOperationInterface& device, int scaleFactor, double value, int registerBits = 0) const;
    void LogRefusal(Refusal cause, const std::string& message) const;

private:
    int BuildField(unsigned char* dest, size_t capacity, DeviceOperationInterface& device, const QueryInterface& query,
                   const std::string& protocolName, const std::string& checkName, const unsigned char* frameStart,
                   size_t frameLength) const;
    int BuildFunctionField(unsigned char* dest, size_t capacity, DeviceOperationInterface& device,
                           const QueryInterface& query) const;
    int BuildLimitField(unsigned char* dest, size_t capacity, DeviceOperationInterface& device) const;
    int BuildCheckField(unsigned char* dest, size_t capacity, const std::string& protocolName,
                        const std::string& checkName, const unsigned char* frameStart, size_t frameLength) const;
    // SetValueText of a definition text; a text that cannot be written is logged once.
    int WriteDefinitionText(const std::string& text, unsigned char* dest, size_t capacity) const;

    std::string name_;
    std::string unit_;
    int scaleFactor_;
    std::string measurementId_;
    int address_;
    double variableOffset_ = 0.0;
    std::string branchNumber_;
    VariableAttributes attributes_;
    std::string receivedText_;
    int bit_ = 0;
    std::shared_ptr<ErrorCodes> errorCodes_;
    mutable unsigned refusalsLogged_ = 0;
};

} // namespace tarn
