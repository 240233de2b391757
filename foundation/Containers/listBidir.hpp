// Intrusive doubly linked list. An item carries its own link by deriving from
// TLinkBidir<Tag> (one base per list it can be in, told apart by the tag); the
// list holds a sentinel link and is circular through it, so an empty list's
// sentinel points to itself both ways. The list gets from a link back to its
// item with a static_cast, i.e. by the base's fixed position inside the item.
//
// Order: Insert puts an item at the front; walking from First() with Next()
// visits the items from the newest to the oldest.
//
// No locks: a list and its items belong to one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

template <class Type, int Tag, bool Counted>
class TListBidir;

template <int Tag = 0>
class TLinkBidir
{
  template <class, int, bool>
  friend class TListBidir;

  // _next leads from the front towards the oldest item, _prev back.
  TLinkBidir *_prev = nullptr;
  TLinkBidir *_next = nullptr;

public:
  TLinkBidir() = default;
  // A copy of an item is a new item: it does not join the original's list.
  TLinkBidir(const TLinkBidir &) {}
  TLinkBidir &operator=(const TLinkBidir &) { return *this; }

  bool IsLinked() const { return _next != nullptr; }

  // Takes the item out of whatever list holds it, without touching that
  // list's count; does nothing for an unlinked item.
  void Unlink()
  {
    if (!_next) return;
    _prev->_next = _next;
    _next->_prev = _prev;
    _prev = nullptr;
    _next = nullptr;
  }
};

namespace ListBidirDetail
{
template <bool Counted>
struct Count
{
  int32_t _count = 0;
  void Add() { ++_count; }
  void Sub() { --_count; }
  void Reset() { _count = 0; }
};

template <>
struct Count<false>
{
  void Add() {}
  void Sub() {}
  void Reset() {}
};
} // namespace ListBidirDetail

// Type must derive (unambiguously, non-virtually) from TLinkBidir<Tag>.
template <class Type, int Tag = 0, bool Counted = true>
class TListBidir : private ListBidirDetail::Count<Counted>
{
  typedef TLinkBidir<Tag> Link;
  typedef ListBidirDetail::Count<Counted> CountBase;

  Link _head;

  static Link *LinkOf(Type *item) { return static_cast<Link *>(item); }
  Type *ItemOf(Link *link) const { return link == &_head ? nullptr : static_cast<Type *>(link); }

public:
  TListBidir()
  {
    _head._prev = &_head;
    _head._next = &_head;
  }
  // Items point at the sentinel, so the list can be neither copied nor moved.
  TListBidir(const TListBidir &) = delete;
  TListBidir &operator=(const TListBidir &) = delete;
  // Items outlive the list: they are left unlinked, not pointing at a dead sentinel.
  ~TListBidir() { Clear(); }

  bool Empty() const { return _head._next == &_head; }

  // Number of items; only the counted form keeps it.
  template <bool C = Counted, class = typename std::enable_if<C>::type>
  int32_t Size() const
  {
    return this->_count;
  }

  // Links the item as the new front. An item that is already in a list is
  // left where it is (it cannot be in two lists through the same link).
  void Insert(Type *item)
  {
    Link *link = LinkOf(item);
    if (link->_next) return;
    link->_prev = &_head;
    link->_next = _head._next;
    _head._next->_prev = link;
    _head._next = link;
    CountBase::Add();
  }

  // Links the item as the new back (the place of the oldest), for lists
  // that serve their items in the order they came. An item that is already
  // in a list is left where it is.
  void InsertLast(Type *item)
  {
    Link *link = LinkOf(item);
    if (link->_next) return;
    link->_next = &_head;
    link->_prev = _head._prev;
    _head._prev->_next = link;
    _head._prev = link;
    CountBase::Add();
  }

  // Links the item just before another item of this list (towards the
  // front). An item that is already in a list is left where it is.
  void InsertBefore(Type *item, Type *before)
  {
    Link *link = LinkOf(item);
    if (link->_next) return;
    Link *next = LinkOf(before);
    link->_next = next;
    link->_prev = next->_prev;
    next->_prev->_next = link;
    next->_prev = link;
    CountBase::Add();
  }

  // The front item (the newest still linked), or null when the list is empty.
  Type *First() const { return ItemOf(_head._next); }

  // The back item, or null when the list is empty.
  Type *Last() const { return ItemOf(_head._prev); }

  // The item after the given one towards the oldest, or null at the end.
  Type *Next(Type *item) const { return ItemOf(LinkOf(item)->_next); }

  // Unlinks an item of this list in constant time; the item's link is
  // cleared. An item that is not linked is ignored.
  void Remove(Type *item)
  {
    Link *link = LinkOf(item);
    if (!link->_next) return;
    link->Unlink();
    CountBase::Sub();
  }

  // Unlinks every item; the items stay alive with cleared links.
  void Clear()
  {
    while (Type *item = First()) Remove(item);
    CountBase::Reset();
  }
};
