// SUMTREE: a red-black tree of nodes holding up to 24 consecutive elements each, with exact
// per-node and per-subtree counts and sums for two columns and a cursor that caches the last
// position. Nodes come from one process-wide MEMPOOL that is compacted after every removal.
#include "storage/sumtree.h"

#include "base/blockstore.h"

#include <cstring>
#include <new>
#include <vector>

namespace varn {

namespace {

// Marks a cursor whose node is known but whose entry is not. It is larger than any entry index, so
// the comparison in PositionAt fails and sumsBeforeEntry is computed afresh before it is used.
constexpr uint64_t kNoEntry = ~uint64_t(0);
constexpr unsigned kFull = kSumTreeNodeEntries;
constexpr uint8_t kBlack = 1;
constexpr uint8_t kRed = 0;

// One pool serves the nodes of all trees. It is made with the first node that is needed and
// released by the destructor of the last live tree, which is why the trees are counted here.
MEMPOOL* nodePool = nullptr;
uint64_t liveTrees = 0;

} // namespace

// The node-level work behind SUMTREE. The functions keep three views in step: the red-black links,
// the circular previous/next list in the same order, and the cached cursor. Functions that move
// entries or delete nodes leave the cursor stale, and their callers InsertOne and RemoveOne set it
// again before they return.
struct SumTreeOps {
    using Node = SumTreeNode;

    static Node* Sentinel(SUMTREE* t) { return &t->sentinel; }
    static Node* Root(SUMTREE* t) { return t->sentinel.right; }
    // The sentinel counts as full, so it never receives entries.
    static unsigned CountOf(SUMTREE* t, const Node* n) {
        // Answering full for the sentinel makes the neighbour tests in InsertOne and RemoveOne
        // fail at both ends of the list without a separate check.
        return n == &t->sentinel ? kFull : n->count;
    }

    static void SumEntries(const Node* n, unsigned start, unsigned end, uint64_t sums[2]) {
        sums[0] = sums[1] = 0;
        for (unsigned e = start; e < end; e++) {
            sums[0] += n->entries[e].columns[0];
            sums[1] += n->entries[e].columns[1];
        }
    }

    // Adds to the subtree count and sums of node and all its ancestors (modular arithmetic, so
    // a negative change is a large unsigned addend).
    static void Propagate(SUMTREE* t, Node* n, uint64_t countDelta, uint64_t d0, uint64_t d1) {
        // The walk includes n itself and stops before the sentinel, whose own count and sums have
        // to stay zero because they are added wherever a child is missing.
        for (; n != &t->sentinel; n = n->parent) {
            n->subtreeCount += countDelta;
            n->subtreeSums[0] += d0;
            n->subtreeSums[1] += d1;
        }
    }

    // Needs both children to be correct already, so callers work from the lower node upwards. A
    // missing child is the sentinel and adds zero.
    static void UpdateFromChildren(Node* n) {
        n->subtreeCount = n->left->subtreeCount + n->count + n->right->subtreeCount;
        for (int c = 0; c < 2; c++)
            n->subtreeSums[c] = n->left->subtreeSums[c] + n->nodeSums[c] + n->right->subtreeSums[c];
    }

    // Writes both directions of a link. The sentinel as child keeps its parent and side unchanged,
    // since it stands for all missing children at once; DeleteFixup is therefore given parent and
    // side separately.
    static void SetChild(SUMTREE* t, Node* parent, uint8_t side, Node* child) {
        if (parent == &t->sentinel) {
            t->sentinel.right = child; // the root hangs on the sentinel's right
            side = 1;
        } else if (side == 0) {
            parent->left = child;
        } else {
            parent->right = child;
        }
        if (child != &t->sentinel) {
            child->parent = parent;
            child->side = side;
        }
    }

    static void RotateLeft(SUMTREE* t, Node* x) {
        Node* y = x->right;
        SetChild(t, x, 1, y->left);
        SetChild(t, x->parent, x->side, y);
        SetChild(t, y, 0, x);
        // x is now below y, so x has to be summed first. The total of the whole rotated subtree is
        // unchanged, and the ancestors need no update.
        UpdateFromChildren(x);
        UpdateFromChildren(y);
    }

    static void RotateRight(SUMTREE* t, Node* x) {
        Node* y = x->left;
        SetChild(t, x, 0, y->right);
        SetChild(t, x->parent, x->side, y);
        SetChild(t, y, 1, x);
        UpdateFromChildren(x);
        UpdateFromChildren(y);
    }

    // On entry the one possible breach is a red z under a red parent. A red parent cannot be the
    // root, so the grandparent g is a real node. A red uncle lets the colours be swapped and moves
    // the breach up two levels; a black uncle ends the loop with one or two rotations.
    static void InsertFixup(SUMTREE* t, Node* z) {
        while (z->parent->colour == kRed) {
            Node* p = z->parent;
            Node* g = p->parent;
            if (p->side == 0) {
                Node* u = g->right;
                if (u->colour == kRed) {
                    p->colour = kBlack;
                    u->colour = kBlack;
                    g->colour = kRed;
                    z = g;
                } else {
                    // An inner child is first turned into an outer one. The rotation makes the old
                    // parent the lower node, so z and p are taken again before g is rotated.
                    if (z->side == 1) {
                        z = p;
                        RotateLeft(t, z);
                        p = z->parent;
                    }
                    p->colour = kBlack;
                    g->colour = kRed;
                    RotateRight(t, g);
                }
            } else {
                Node* u = g->left;
                if (u->colour == kRed) {
                    p->colour = kBlack;
                    u->colour = kBlack;
                    g->colour = kRed;
                    z = g;
                } else {
                    if (z->side == 0) {
                        z = p;
                        RotateRight(t, z);
                        p = z->parent;
                    }
                    p->colour = kBlack;
                    g->colour = kRed;
                    RotateLeft(t, g);
                }
            }
        }
        // Recolouring may have climbed to the root and left it red. Blackening it adds one to the
        // black height of all paths alike.
        Root(t)->colour = kBlack;
        t->sentinel.colour = kBlack;
    }

    // x (possibly the sentinel) carries an extra black and is parent's child on side.
    static void DeleteFixup(SUMTREE* t, Node* x, Node* parent, uint8_t side) {
        while (x != Root(t) && x->colour == kBlack) {
            if (side == 0) {
                Node* w = parent->right;
                // A red sibling is rotated above parent. x stays where it was and gets a black
                // sibling, which the cases below rely on.
                if (w->colour == kRed) {
                    w->colour = kBlack;
                    parent->colour = kRed;
                    RotateLeft(t, parent);
                    w = parent->right;
                }
                // With two black nephews, w can turn red, which shortens its side to match. The
                // shortage then belongs to parent, and the loop goes on from there or ends if
                // parent is red or the root.
                if (w->left->colour == kBlack && w->right->colour == kBlack) {
                    w->colour = kRed;
                    x = parent;
                    parent = x->parent;
                    side = x->side;
                } else {
                    // The far nephew has to be red for the final rotation, so a red near nephew is
                    // rotated into its place first.
                    if (w->right->colour == kBlack) {
                        w->left->colour = kBlack;
                        w->colour = kRed;
                        RotateRight(t, w);
                        w = parent->right;
                    }
                    w->colour = parent->colour;
                    parent->colour = kBlack;
                    w->right->colour = kBlack;
                    RotateLeft(t, parent);
                    // The shortage is repaired, and taking the root as x ends the loop.
                    x = Root(t);
                }
            } else {
                Node* w = parent->left;
                if (w->colour == kRed) {
                    w->colour = kBlack;
                    parent->colour = kRed;
                    RotateRight(t, parent);
                    w = parent->left;
                }
                if (w->right->colour == kBlack && w->left->colour == kBlack) {
                    w->colour = kRed;
                    x = parent;
                    parent = x->parent;
                    side = x->side;
                } else {
                    if (w->left->colour == kBlack) {
                        w->right->colour = kBlack;
                        w->colour = kRed;
                        RotateLeft(t, w);
                        w = parent->left;
                    }
                    w->colour = parent->colour;
                    parent->colour = kBlack;
                    w->left->colour = kBlack;
                    RotateRight(t, parent);
                    x = Root(t);
                }
            }
        }
        // A red x takes up the missing black by turning black. If x is the root, the extra black
        // is simply dropped.
        x->colour = kBlack;
        t->sentinel.colour = kBlack;
    }

    // A new empty red node after predecessor (which may be the sentinel), or nullptr.
    static Node* NewNodeAfter(SUMTREE* t, Node* predecessor) {
        // Linking starts after the allocation has succeeded, so on failure the tree, the list and
        // the cursor are as they were.
        if (!nodePool) {
            nodePool = CreateMemPool(sizeof(Node), 12);
            if (!nodePool) return nullptr;
        }
        Node* n = static_cast<Node*>(nodePool->Allocate());
        if (!n) return nullptr;
        Node* s = &t->sentinel;
        n->owner = t;
        n->left = n->right = s;
        n->colour = kRed;
        // The list is circular through the sentinel: after the sentinel comes the first node, and
        // after the last node comes the sentinel.
        Node* successor = predecessor->next;
        n->previous = predecessor;
        n->next = successor;
        predecessor->next = n;
        successor->previous = n;
        // The new node becomes a leaf at the one free place that matches its list position. As the
        // new first node it goes to the left of the old first node, or becomes the root of an
        // empty tree.
        if (predecessor == s) {
            if (Root(t) == s)
                SetChild(t, s, 1, n);
            else
                SetChild(t, successor, 0, n);
        } else if (predecessor->right == s) {
            SetChild(t, predecessor, 1, n);
        } else {
            SetChild(t, successor, 0, n); // the successor is leftmost in predecessor's right
        }
        InsertFixup(t, n);
        return n;
    }

    // Unlinks an empty node from the list and the tree and gives it back to the pool.
    static void DeleteNode(SUMTREE* t, Node* z) {
        Node* s = &t->sentinel;
        Node* x;
        Node* xParent;
        uint8_t xSide;
        uint8_t removedColour = z->colour;
        // With at most one real child, that child (or the sentinel) moves up into z's place.
        if (z->left == s || z->right == s) {
            x = z->left == s ? z->right : z->left;
            xParent = z->parent;
            xSide = z->parent == s ? 1 : z->side;
            SetChild(t, z->parent, z->side, x);
        } else {
            // With two children, the successor y takes over z's place, children and colour. y has
            // no left child, so its right child can fill the gap it leaves, and the colour lost to
            // the tree is the one y had.
            Node* y = z->next; // leftmost node of z's right subtree
            removedColour = y->colour;
            x = y->right;
            if (y->parent == z) {
                xParent = y;
                // y moves up with its right subtree attached, so the gap is directly below y
                // itself and not below z.
                xSide = 1;
            } else {
                xParent = y->parent;
                xSide = 0;
                SetChild(t, y->parent, 0, y->right);
                SetChild(t, y, 1, z->right);
            }
            SetChild(t, z->parent, z->side, y);
            SetChild(t, y, 0, z->left);
            y->colour = z->colour;
        }
        // z held nothing, but the node moved into its place changed the subtrees on its way.
        for (Node* n = xParent; n != s; n = n->parent)
            UpdateFromChildren(n);
        // Taking out a red node changes no black height, so the tree needs repair just for a black
        // one.
        if (removedColour == kBlack) DeleteFixup(t, x, xParent, xSide);
        // The list is unlinked last, since z->next was still needed above to find the successor.
        z->previous->next = z->next;
        z->next->previous = z->previous;
        nodePool->Free(z);
    }

    // Moves n entries from `from` (starting at start) into `to` at position at, carrying
    // their counts and sums from one node's ancestors to the other's.
    static void MoveEntries(SUMTREE* t, Node* from, unsigned start, unsigned n, Node* to,
                            unsigned at) {
        if (n == 0) return;
        uint64_t moved[2];
        // The sums are taken before the entries move, because closing the gap in `from` overwrites
        // them.
        SumEntries(from, start, start + n, moved);
        std::memmove(&to->entries[at + n], &to->entries[at],
                     (to->count - at) * sizeof(SumTreeEntry));
        std::memcpy(&to->entries[at], &from->entries[start], n * sizeof(SumTreeEntry));
        to->count += n;
        std::memmove(&from->entries[start], &from->entries[start + n],
                     (from->count - start - n) * sizeof(SumTreeEntry));
        from->count -= n;
        for (int c = 0; c < 2; c++) {
            from->nodeSums[c] -= moved[c];
            to->nodeSums[c] += moved[c];
        }
        // Ancestors common to both nodes get the change and its opposite, so their totals end
        // where they began. With n = 5, one side adds 5 and the other adds 2^64 - 5, which cancel
        // in 64-bit arithmetic.
        Propagate(t, from, -uint64_t(n), -moved[0], -moved[1]);
        Propagate(t, to, n, moved[0], moved[1]);
    }

    // Sets the cursor to node n, entry e, where the elements before n total sumsBefore.
    static void SetCursor(SUMTREE* t, Node* n, uint64_t first, const uint64_t sumsBefore[2],
                          uint64_t entry) {
        t->cursorNode = n;
        t->cursorFirst = first;
        t->sumsBeforeNode[0] = sumsBefore[0];
        t->sumsBeforeNode[1] = sumsBefore[1];
        t->cursorEntry = entry;
        // With kNoEntry, sumsBeforeEntry keeps its old contents, so it must not be read until an
        // entry has been set.
        if (entry != kNoEntry) SumEntries(n, 0, unsigned(entry), t->sumsBeforeEntry);
    }

    // Positions the cursor at an element index below the count.
    static void PositionAt(SUMTREE* t, uint64_t index) {
        Node* n = t->cursorNode;
        // Within the cursor's node no descent is needed: the sums are at most recomputed over the
        // entries before the wanted one. Walking through neighbouring indexes is therefore cheap.
        if (n && index >= t->cursorFirst && index < t->cursorFirst + n->count) {
            uint64_t e = index - t->cursorFirst;
            if (t->cursorEntry != e) {
                t->cursorEntry = e;
                SumEntries(n, 0, unsigned(e), t->sumsBeforeEntry);
            }
            return;
        }
        Node* s = &t->sentinel;
        n = Root(t);
        // rest is the index relative to the current subtree, while first and sums collect all that
        // lies to its left. With 30 elements in the left subtree and 10 in the node, index 35
        // gives rest 5 and stops here at entry 5; index 45 leaves rest 5 and first 40 and goes
        // right.
        uint64_t rest = index, first = 0, sums[2] = {0, 0};
        while (n != s) {
            Node* l = n->left;
            if (rest < l->subtreeCount) {
                n = l;
                continue;
            }
            rest -= l->subtreeCount;
            first += l->subtreeCount;
            sums[0] += l->subtreeSums[0];
            sums[1] += l->subtreeSums[1];
            if (rest < n->count) break;
            rest -= n->count;
            first += n->count;
            sums[0] += n->nodeSums[0];
            sums[1] += n->nodeSums[1];
            n = n->right;
        }
        SetCursor(t, n, first, sums, rest);
    }

    static SumTreeEntry& CursorEntry(SUMTREE* t) { return t->cursorNode->entries[t->cursorEntry]; }

    // Adds to the cursor entry's columns and every sum that covers it.
    static void AddAtCursor(SUMTREE* t, uint64_t d0, uint64_t d1) {
        SumTreeEntry& e = CursorEntry(t);
        e.columns[0] += d0;
        e.columns[1] += d1;
        t->cursorNode->nodeSums[0] += d0;
        t->cursorNode->nodeSums[1] += d1;
        Propagate(t, t->cursorNode, 0, d0, d1);
    }

    // Inserts one element with both columns zero before index, which must not exceed the count. A
    // full node first tries to make room through its neighbours, and a new node is made when that
    // does not work. A false answer means no node could be had, and no entry has moved by then.
    static bool InsertOne(SUMTREE* t, uint64_t index, uint64_t value) {
        Node* s = &t->sentinel;
        uint64_t total = Root(t)->subtreeCount;
        uint64_t before[2]; // sums of the elements before index; the new element adds nothing
        Node* n;
        unsigned i;
        // Appending has no element to position at, so the totals of the tree serve as the sums
        // before it. In an empty tree s->previous is the sentinel, and a first node is made.
        if (index == total) {
            before[0] = Root(t)->subtreeSums[0];
            before[1] = Root(t)->subtreeSums[1];
            n = s->previous;
            if (n == s || n->count == kFull) {
                n = NewNodeAfter(t, n);
                if (!n) return false;
            }
            i = n->count;
        } else {
            PositionAt(t, index);
            n = t->cursorNode;
            i = unsigned(t->cursorEntry);
            before[0] = t->sumsBeforeNode[0] + t->sumsBeforeEntry[0];
            before[1] = t->sumsBeforeNode[1] + t->sumsBeforeEntry[1];
            // Before the first entry of a node is the same position as after the last entry of the
            // previous one, so a gap there is used without moving anything.
            if (n->count == kFull && i == 0 && CountOf(t, n->previous) < kFull) {
                n = n->previous;
                i = n->count;
            }
            if (n->count == kFull) {
                Node* prev = n->previous;
                Node* next = n->next;
                // The i entries before the insertion point go to the previous node. With 10
                // entries there and i = 5 it grows to 15, this node drops to 19, and the new
                // element becomes its entry 0.
                if (CountOf(t, prev) + i < kFull) {
                    MoveEntries(t, n, 0, i, prev, prev->count);
                    i = 0;
                } else if (CountOf(t, next) < i) {
                    // The entries from i on go to the front of the next node. Having fewer than i
                    // entries, it ends below 24, and the new element becomes the last one here.
                    MoveEntries(t, n, i, kFull - i, next, 0);
                } else if (i == 0) {
                    // An insertion before entry 0 splits nothing: the new element gets a node of
                    // its own between prev and the full one.
                    n = NewNodeAfter(t, prev);
                    if (!n) return false;
                } else {
                    Node* fresh = NewNodeAfter(t, n);
                    if (!fresh) return false;
                    // A split at the insertion point: the new node takes the tail, and this node
                    // keeps i entries and then the new element.
                    MoveEntries(t, n, i, kFull - i, fresh, 0);
                }
            }
        }
        std::memmove(&n->entries[i + 1], &n->entries[i], (n->count - i) * sizeof(SumTreeEntry));
        n->entries[i] = SumTreeEntry{value, 0, {0, 0}};
        n->count++;
        Propagate(t, n, 1, 0, 0);
        // Keep the cursor on the new element: its node's first index and preceding sums follow
        // from the element's index and the sums before it.
        uint64_t inNode[2];
        SumEntries(n, 0, i, inNode);
        uint64_t sumsBefore[2] = {before[0] - inNode[0], before[1] - inNode[1]};
        SetCursor(t, n, index - i, sumsBefore, i);
        return true;
    }

    // Removes the element at index, which must be below the count, and hands back its value for
    // the caller to release. Nodes freed here are not compacted yet, because this function and its
    // caller's loop go on working with the tree.
    static uint64_t RemoveOne(SUMTREE* t, uint64_t index) {
        Node* s = &t->sentinel;
        PositionAt(t, index);
        Node* n = t->cursorNode;
        unsigned i = unsigned(t->cursorEntry);
        uint64_t first = t->cursorFirst;
        // The position is copied because the node may be deleted below. Nothing before the node
        // changes, so first and these sums then also describe whatever follows in its place.
        uint64_t sumsBefore[2] = {t->sumsBeforeNode[0], t->sumsBeforeNode[1]};
        SumTreeEntry removed = n->entries[i];
        n->nodeSums[0] -= removed.columns[0];
        n->nodeSums[1] -= removed.columns[1];
        Propagate(t, n, -uint64_t(1), -removed.columns[0], -removed.columns[1]);
        std::memmove(&n->entries[i], &n->entries[i + 1], (n->count - i - 1) * sizeof(SumTreeEntry));
        n->count--;
        // The entries have shifted, so the cached entry is dropped. If no merge follows, the node
        // and its starting position remain valid.
        t->cursorEntry = kNoEntry;
        unsigned k = n->count;
        if (k == 0) {
            Node* next = n->next;
            DeleteNode(t, n);
            // The next node now begins where the deleted one did. If there is none, the cursor is
            // cleared, since the sentinel must not be a cursor node.
            if (next == s)
                t->cursorNode = nullptr;
            else
                SetCursor(t, next, first, sumsBefore, kNoEntry);
        } else if (CountOf(t, n->previous) + k <= kFull) {
            Node* prev = n->previous;
            uint64_t prevCount = prev->count;
            // The starting position of prev is worked out before MoveEntries, which adds to its
            // count and sums.
            uint64_t prevSumsBefore[2] = {sumsBefore[0] - prev->nodeSums[0],
                                          sumsBefore[1] - prev->nodeSums[1]};
            MoveEntries(t, n, 0, k, prev, prev->count);
            DeleteNode(t, n);
            SetCursor(t, prev, first - prevCount, prevSumsBefore, kNoEntry);
        } else if (CountOf(t, n->next) + k <= kFull) {
            // The entries go in at the front, so the next node takes over the starting position of
            // the deleted one.
            Node* next = n->next;
            MoveEntries(t, n, 0, k, next, 0);
            DeleteNode(t, n);
            SetCursor(t, next, first, sumsBefore, kNoEntry);
        }
        return removed.value;
    }

    static void CompactPool() {
        if (nodePool) nodePool->Compact(Relocate);
    }

    // Moves a node to new memory and repairs every pointer that refers to it.
    static void Relocate(void* oldObject, void* newObject) {
        Node* from = static_cast<Node*>(oldObject);
        Node* to = static_cast<Node*>(newObject);
        std::memcpy(static_cast<void*>(to), from, sizeof(Node));
        SUMTREE* t = to->owner;
        Node* s = &t->sentinel;
        if (to->parent == s)
            s->right = to;
        else if (to->side == 0)
            to->parent->left = to;
        else
            to->parent->right = to;
        // A missing child is the sentinel, whose parent link must not be changed. The list links
        // below need no such test, as the sentinel is a true member of the list.
        if (to->left != s) to->left->parent = to;
        if (to->right != s) to->right->parent = to;
        to->previous->next = to;
        to->next->previous = to;
        if (t->cursorNode == from) t->cursorNode = to;
    }

    // Makes the tree empty: all links of the sentinel lead to itself and its counts are zero. The
    // root is then the sentinel, so totals can be read without testing for an empty tree. Nodes
    // still in the tree are forgotten, not freed.
    static void ResetSentinel(SUMTREE* t) {
        Node* s = &t->sentinel;
        std::memset(static_cast<void*>(s), 0, sizeof(Node));
        s->owner = t;
        s->parent = s->left = s->right = s->previous = s->next = s;
        s->side = 1;
        s->colour = kBlack;
    }

    // Checks one subtree; answers its black height, or -1 after recording a problem.
    static int CheckSubtree(const SUMTREE* t, const Node* n, std::vector<const Node*>* order,
                            std::string* problem) {
        const Node* s = &t->sentinel;
        if (n == s) return 1;
        auto fail = [&](const char* what) {
            // The first problem is kept; later ones do not replace it.
            if (problem && problem->empty()) *problem = what;
            return -1;
        };
        if (n->owner != t) return fail("node owned by another tree");
        if (n->count == 0 || n->count > kFull) return fail("node count out of range");
        for (const Node* c : {n->left, n->right}) {
            if (c == s) continue;
            if (c->parent != n) return fail("child's parent link is wrong");
            if (c->side != (c == n->right ? 1 : 0)) return fail("child's side is wrong");
        }
        if (n->colour == kRed && (n->left->colour == kRed || n->right->colour == kRed))
            return fail("red node with a red child");
        if (n->colour != kRed && n->colour != kBlack) return fail("bad colour");
        int left = CheckSubtree(t, n->left, order, problem);
        if (left < 0) return -1;
        // Added between the two recursions, so the vector ends in element order and
        // CheckInvariants can compare it with the list.
        order->push_back(n);
        int right = CheckSubtree(t, n->right, order, problem);
        if (right < 0) return -1;
        if (left != right) return fail("black heights differ");
        uint64_t sums[2];
        SumEntries(n, 0, n->count, sums);
        if (sums[0] != n->nodeSums[0] || sums[1] != n->nodeSums[1])
            return fail("node sums are wrong");
        if (n->subtreeCount != n->left->subtreeCount + n->count + n->right->subtreeCount)
            return fail("subtree count is wrong");
        for (int c = 0; c < 2; c++) {
            if (n->subtreeSums[c] != n->left->subtreeSums[c] + sums[c] + n->right->subtreeSums[c])
                return fail("subtree sums are wrong");
        }
        // The sentinel counts as 1, so a black leaf answers 2 and a red leaf 1.
        return left + (n->colour == kBlack ? 1 : 0);
    }
};

SUMTREE* CreateSumTree(CreateElementFunction createElement, ReleaseElementFunction releaseElement) {
    return new (std::nothrow) SUMTREE(createElement, releaseElement);
}

SUMTREE::SUMTREE(CreateElementFunction createElement, ReleaseElementFunction releaseElement)
    : createElement(createElement), releaseElement(releaseElement) {
    SumTreeOps::ResetSentinel(this);
    liveTrees++;
}

SUMTREE::~SUMTREE() {
    // Frees no nodes of this tree. Release calls RemoveAll first, so they are back in the pool by
    // the time it may go.
    if (--liveTrees == 0 && nodePool) {
        nodePool->Release();
        nodePool = nullptr;
    }
}

void SUMTREE::Retain() {
    refCount++;
}

void SUMTREE::Release() {
    if (--refCount == 0) {
        RemoveAll();
        delete this;
    }
}

void SUMTREE::RemoveAll() {
    SumTreeNode* s = &sentinel;
    // The nodes are freed along the list without being unlinked, and the sentinel is reset
    // afterwards. Until then the links lead to freed nodes, so releaseElement must not use this
    // tree. The next pointer is read before the node is freed.
    for (SumTreeNode* n = s->next; n != s;) {
        SumTreeNode* next = n->next;
        if (releaseElement) {
            for (unsigned e = 0; e < n->count; e++)
                releaseElement(n->entries[e].value);
        }
        nodePool->Free(n);
        n = next;
    }
    SumTreeOps::ResetSentinel(this);
    cursorNode = nullptr;
    cursorEntry = kNoEntry;
    // Comes after the reset, when neither the sentinel nor the cursor refers to a freed node. It
    // may move nodes of other trees, and Relocate repairs those.
    SumTreeOps::CompactPool();
}

uint64_t SUMTREE::GetCount() {
    return sentinel.right->subtreeCount;
}

uint64_t SUMTREE::GetTotal(unsigned column) {
    return sentinel.right->subtreeSums[column];
}

uint64_t SUMTREE::GetValue(uint64_t index, unsigned column) {
    // Reading a column needs no preceding sums, so a hit in the cursor's node leaves the cached
    // entry as it is.
    if (cursorNode && index >= cursorFirst && index < cursorFirst + cursorNode->count)
        return cursorNode->entries[index - cursorFirst].columns[column];
    SumTreeOps::PositionAt(this, index);
    return SumTreeOps::CursorEntry(this).columns[column];
}

uint64_t SUMTREE::GetSumBefore(uint64_t index, unsigned column) {
    // An index at or past the end answers the whole total. With column values 5, 0, 7, index 2
    // gives 5 and index 3 gives 12.
    if (index >= GetCount()) return GetTotal(column);
    SumTreeOps::PositionAt(this, index);
    return sumsBeforeNode[column] + sumsBeforeEntry[column];
}

uint64_t SUMTREE::GetSumThrough(uint64_t index, unsigned column) {
    SumTreeOps::PositionAt(this, index);
    return sumsBeforeNode[column] + sumsBeforeEntry[column] +
           SumTreeOps::CursorEntry(this).columns[column];
}

uint64_t SUMTREE::GetElement(uint64_t index) {
    SumTreeOps::PositionAt(this, index);
    return SumTreeOps::CursorEntry(this).value;
}

uint64_t SUMTREE::GetElementData(uint64_t index) {
    SumTreeOps::PositionAt(this, index);
    return SumTreeOps::CursorEntry(this).data;
}

void SUMTREE::SetElement(uint64_t index, uint64_t value) {
    SumTreeOps::PositionAt(this, index);
    SumTreeOps::CursorEntry(this).value = value;
}

void SUMTREE::SetElementData(uint64_t index, uint64_t data) {
    SumTreeOps::PositionAt(this, index);
    SumTreeOps::CursorEntry(this).data = data;
}

// Finds the element whose range in the running sum contains position. With values 5, 0, 7,
// position 4 gives index 0 and offset 4, while position 5 gives index 2 and offset 0: an element
// of value 0 covers no position and is passed over. Position 12 equals the total, so the answer is
// false and the outputs are not written.
bool SUMTREE::FindBySum(unsigned column, uint64_t position, uint64_t* indexOut, uint64_t* offsetOut,
                        uint64_t* valueOut) {
    if (position >= GetTotal(column)) return false;
    SumTreeNode* n = cursorNode;
    uint64_t entry = 0;
    if (n && sumsBeforeNode[column] <= position &&
        position - sumsBeforeNode[column] < n->nodeSums[column]) {
        // Entries before the cursor entry end at or before sumsBeforeEntry, so when that is
        // not beyond the position the search may go on from the cursor entry.
        if (cursorEntry != kNoEntry && sumsBeforeEntry[column] <= position - sumsBeforeNode[column])
            entry = cursorEntry;
        else
            sumsBeforeEntry[0] = sumsBeforeEntry[1] = 0;
    } else {
        // The same descent as in PositionAt, steered by the sum of one column. Counts and both
        // columns are still collected, because the cursor must serve either column afterwards.
        n = sentinel.right;
        uint64_t rest = position, first = 0, sums[2] = {0, 0};
        for (;;) {
            SumTreeNode* l = n->left;
            if (rest < l->subtreeSums[column]) {
                n = l;
                continue;
            }
            rest -= l->subtreeSums[column];
            first += l->subtreeCount;
            sums[0] += l->subtreeSums[0];
            sums[1] += l->subtreeSums[1];
            if (rest < n->nodeSums[column]) break;
            rest -= n->nodeSums[column];
            first += n->count;
            sums[0] += n->nodeSums[0];
            sums[1] += n->nodeSums[1];
            n = n->right;
        }
        SumTreeOps::SetCursor(this, n, first, sums, kNoEntry);
        sumsBeforeEntry[0] = sumsBeforeEntry[1] = 0;
    }
    uint64_t local = position - sumsBeforeNode[column];
    // Ends inside the node, because local is below the node's sum in this column. An entry ending
    // exactly at local is passed, which puts the position at the start of a later entry.
    while (sumsBeforeEntry[column] + n->entries[entry].columns[column] <= local) {
        sumsBeforeEntry[0] += n->entries[entry].columns[0];
        sumsBeforeEntry[1] += n->entries[entry].columns[1];
        entry++;
    }
    cursorEntry = entry;
    if (indexOut) *indexOut = cursorFirst + entry;
    if (offsetOut) *offsetOut = local - sumsBeforeEntry[column];
    if (valueOut) *valueOut = n->entries[entry].columns[column];
    return true;
}

bool SUMTREE::InsertElements(uint64_t index, uint64_t n) {
    if (index > GetCount()) return false;
    for (uint64_t k = 0; k < n; k++) {
        uint64_t value = createElement ? createElement() : 0;
        // With a create function, 0 means that no element could be made. Without one, 0 is the
        // ordinary starting value.
        bool ok = !createElement || value != 0;
        if (ok && !SumTreeOps::InsertOne(this, index + k, value)) {
            // The element was made but is not in the tree, so the roll-back below would not reach
            // it.
            if (releaseElement) releaseElement(value);
            ok = false;
        }
        if (!ok) {
            // Takes out the k elements inserted so far, releasing each, so a failed call leaves
            // the count as it was.
            RemoveElements(index, k);
            return false;
        }
    }
    return true;
}

void SUMTREE::RemoveElements(uint64_t index, uint64_t n) {
    uint64_t count = GetCount();
    if (index >= count) n = 0;
    // Cuts the range at the end: of 5 elements, index 3 and n = 10 removes 2. With index past the
    // end the difference wraps, but n is already 0 and stays so.
    if (n > count - index) n = count - index;
    for (uint64_t k = 0; k < n; k++) {
        // The index stays the same, since the following elements move down after each removal.
        uint64_t value = SumTreeOps::RemoveOne(this, index);
        if (releaseElement) releaseElement(value);
    }
    SumTreeOps::CompactPool();
}

void SUMTREE::SetValue(uint64_t index, unsigned column, uint64_t value) {
    SumTreeOps::PositionAt(this, index);
    // The difference may wrap: from 3 to 1 it is 2^64 - 2, and adding that lowers the entry and
    // all sums over it by 2.
    uint64_t d = value - SumTreeOps::CursorEntry(this).columns[column];
    SumTreeOps::AddAtCursor(this, column == 0 ? d : 0, column == 1 ? d : 0);
}

void SUMTREE::AddToValue(uint64_t index, unsigned column, int64_t delta) {
    SumTreeOps::PositionAt(this, index);
    uint64_t d = uint64_t(delta);
    SumTreeOps::AddAtCursor(this, column == 0 ? d : 0, column == 1 ? d : 0);
}

void SUMTREE::SetValues(uint64_t index, const uint64_t values[2]) {
    SumTreeOps::PositionAt(this, index);
    const SumTreeEntry& e = SumTreeOps::CursorEntry(this);
    // Both differences are computed before the call, as e refers to the very entry that
    // AddAtCursor changes.
    SumTreeOps::AddAtCursor(this, values[0] - e.columns[0], values[1] - e.columns[1]);
}

void SUMTREE::AddToValues(uint64_t index, const int64_t deltas[2]) {
    SumTreeOps::PositionAt(this, index);
    SumTreeOps::AddAtCursor(this, uint64_t(deltas[0]), uint64_t(deltas[1]));
}

// Walks the whole tree, so its cost grows with the number of elements. The structure is checked
// first, then the list against it, and last the cursor, whose cached values are recomputed from
// the nodes in order. An unset cursor or cursor entry is valid.
bool SUMTREE::CheckInvariants(std::string* problem) const {
    std::string found;
    auto fail = [&](const std::string& what) {
        if (problem) *problem = found.empty() ? what : found;
        return false;
    };
    const SumTreeNode* s = &sentinel;
    if (s->colour != kBlack) return fail("sentinel is not black");
    if (s->count != 0 || s->subtreeCount != 0 || s->subtreeSums[0] || s->subtreeSums[1])
        return fail("sentinel holds counts");
    const SumTreeNode* root = s->right;
    if (root != s) {
        if (root->colour != kBlack) return fail("root is not black");
        if (root->parent != s || root->side != 1) return fail("root is not linked to the sentinel");
    }
    std::vector<const SumTreeNode*> order;
    if (SumTreeOps::CheckSubtree(this, root, &order, &found) < 0) return fail(found);
    // The previous/next list must give the in-order sequence, circularly through the sentinel.
    const SumTreeNode* p = s;
    for (const SumTreeNode* n : order) {
        if (p->next != n || n->previous != p) return fail("node list differs from tree order");
        p = n;
    }
    if (p->next != s || s->previous != p) return fail("node list is not closed");
    if (cursorNode) {
        uint64_t first = 0, sums[2] = {0, 0};
        bool seen = false;
        for (const SumTreeNode* n : order) {
            if (n == cursorNode) {
                seen = true;
                break;
            }
            first += n->count;
            sums[0] += n->nodeSums[0];
            sums[1] += n->nodeSums[1];
        }
        if (!seen) return fail("cursor node is not in the tree");
        if (first != cursorFirst || sums[0] != sumsBeforeNode[0] || sums[1] != sumsBeforeNode[1])
            return fail("cursor position is stale");
        if (cursorEntry != kNoEntry) {
            if (cursorEntry >= cursorNode->count) return fail("cursor entry out of range");
            uint64_t inNode[2];
            SumTreeOps::SumEntries(cursorNode, 0, unsigned(cursorEntry), inNode);
            if (inNode[0] != sumsBeforeEntry[0] || inNode[1] != sumsBeforeEntry[1])
                return fail("cursor entry sums are stale");
        }
    }
    return true;
}

uint64_t SUMTREE::GetNodeCount() const {
    uint64_t count = 0;
    for (const SumTreeNode* n = sentinel.next; n != &sentinel; n = n->next)
        count++;
    return count;
}

// Counts nodes from 0 in list order and answers 0 past the last one. A linked node is not left
// empty between calls, so 0 marks the end.
uint64_t SUMTREE::GetNodeEntryCount(uint64_t ordinal) const {
    const SumTreeNode* n = sentinel.next;
    for (; n != &sentinel && ordinal > 0; n = n->next)
        ordinal--;
    return n == &sentinel ? 0 : n->count;
}

} // namespace varn
