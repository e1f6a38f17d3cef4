// A sequence of elements, each with a value word, a data word and two counted columns, that
// answers counts, column sums and "which element holds running sum p" in logarithmic time.
// SUMTREE keeps up to 24 elements per node in a red-black tree whose nodes come from one
// process-wide pool. The block stream uses it to index its blocks by bytes and line feeds.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

class SUMARRAY {
  public:
    virtual void Retain() = 0;
    // At count 0: RemoveAll, then destroy.
    virtual void Release() = 0;
    // Releases every element (releaseElement on each value, in order) and every node.
    virtual void RemoveAll() = 0;
    virtual uint64_t GetCount() = 0;
    // column is 0 or 1 everywhere; index must be below GetCount unless said otherwise.
    virtual uint64_t GetTotal(unsigned column) = 0;
    virtual uint64_t GetValue(uint64_t index, unsigned column) = 0;
    // Column sum over elements 0 to index - 1 (index may equal GetCount).
    virtual uint64_t GetSumBefore(uint64_t index, unsigned column) = 0;
    // Column sum over elements 0 to index.
    virtual uint64_t GetSumThrough(uint64_t index, unsigned column) = 0;
    virtual uint64_t GetElement(uint64_t index) = 0;
    virtual uint64_t GetElementData(uint64_t index) = 0;
    virtual void SetElement(uint64_t index, uint64_t value) = 0;
    virtual void SetElementData(uint64_t index, uint64_t data) = 0;
    // The element e with GetSumBefore(e) <= position < GetSumThrough(e): elements whose column
    // value is 0 are never found. False (out-parameters untouched) when position is not below
    // the column total. Each out-parameter may be nullptr: indexOut gets e, offsetOut
    // position - GetSumBefore(e), valueOut the element's column value.
    virtual bool FindBySum(unsigned column, uint64_t position, uint64_t* indexOut,
                           uint64_t* offsetOut, uint64_t* valueOut) = 0;
    // Inserts n new elements before index (index may equal GetCount); each gets the value of
    // createElement (0 without one), data 0 and both columns 0. On failure the tree is left as
    // before the call and the answer is false.
    virtual bool InsertElements(uint64_t index, uint64_t n) = 0;
    // Removes n elements from index on, calling releaseElement on each value.
    virtual void RemoveElements(uint64_t index, uint64_t n) = 0;
    // Column values must stay below 2^31.
    virtual void SetValue(uint64_t index, unsigned column, uint64_t value) = 0;
    virtual void AddToValue(uint64_t index, unsigned column, int64_t delta) = 0;
    virtual void SetValues(uint64_t index, const uint64_t values[2]) = 0;
    virtual void AddToValues(uint64_t index, const int64_t deltas[2]) = 0;

  protected:
    virtual ~SUMARRAY() = default;
};

// createElement answers a new element value, 0 meaning failure; releaseElement disposes of
// one. Either may be nullptr.
using CreateElementFunction = uint64_t (*)();
using ReleaseElementFunction = void (*)(uint64_t value);

constexpr unsigned kSumTreeNodeEntries = 24;

class SUMTREE;

struct SumTreeEntry {
    uint64_t value;
    uint64_t data;
    uint64_t columns[2];
};

struct SumTreeNode {
    SUMTREE* owner;
    SumTreeNode* parent;
    SumTreeNode* left;
    SumTreeNode* right;
    SumTreeNode* previous; // element order, circular through the sentinel
    SumTreeNode* next;
    uint8_t side;   // 0 left child of its parent, 1 right child
    uint8_t colour; // 1 black, 0 red
    uint8_t count;  // entries in use
    uint64_t nodeSums[2];
    uint64_t subtreeCount;
    uint64_t subtreeSums[2];
    SumTreeEntry entries[kSumTreeNodeEntries];
};

// A new, empty tree with reference count 1, or nullptr.
SUMTREE* CreateSumTree(CreateElementFunction createElement, ReleaseElementFunction releaseElement);

class SUMTREE final : public SUMARRAY {
  public:
    SUMTREE(CreateElementFunction createElement, ReleaseElementFunction releaseElement);

    void Retain() override;
    void Release() override;
    void RemoveAll() override;
    uint64_t GetCount() override;
    uint64_t GetTotal(unsigned column) override;
    uint64_t GetValue(uint64_t index, unsigned column) override;
    uint64_t GetSumBefore(uint64_t index, unsigned column) override;
    uint64_t GetSumThrough(uint64_t index, unsigned column) override;
    uint64_t GetElement(uint64_t index) override;
    uint64_t GetElementData(uint64_t index) override;
    void SetElement(uint64_t index, uint64_t value) override;
    void SetElementData(uint64_t index, uint64_t data) override;
    bool FindBySum(unsigned column, uint64_t position, uint64_t* indexOut, uint64_t* offsetOut,
                   uint64_t* valueOut) override;
    bool InsertElements(uint64_t index, uint64_t n) override;
    void RemoveElements(uint64_t index, uint64_t n) override;
    void SetValue(uint64_t index, unsigned column, uint64_t value) override;
    void AddToValue(uint64_t index, unsigned column, int64_t delta) override;
    void SetValues(uint64_t index, const uint64_t values[2]) override;
    void AddToValues(uint64_t index, const int64_t deltas[2]) override;

    // Diagnostics for tests. CheckInvariants walks the whole tree and answers true when the
    // red-black rules, the list order, every count and every sum hold; otherwise false, with
    // the first problem found in *problem when given.
    bool CheckInvariants(std::string* problem = nullptr) const;
    // Nodes in element order and the entries one of them holds (ordinal from 0); linear.
    uint64_t GetNodeCount() const;
    uint64_t GetNodeEntryCount(uint64_t ordinal) const;

  private:
    ~SUMTREE() override;
    // The tree algorithms live in sumtree.cpp as members of this helper.
    friend struct SumTreeOps;

    uint32_t refCount = 1;
    CreateElementFunction createElement;
    ReleaseElementFunction releaseElement;
    SumTreeNode sentinel;
    SumTreeNode* cursorNode = nullptr;
    uint64_t cursorFirst = 0;
    uint64_t sumsBeforeNode[2] = {0, 0};
    uint64_t cursorEntry = ~uint64_t(0);
    uint64_t sumsBeforeEntry[2] = {0, 0};
};

} // namespace varn
