// Sorting and searching over plain arrays: a quicksort with a selection-sort
// tail (QSort, ShortSort), a reference-safe Swap and a binary search with a
// compare callback (BinarySearchIndex). AutoArray::FindSorted is the search
// over an array sorted by a numeric key.
//
// Compare callbacks return a negative number, 0 or a positive number.
#pragma once

// Exchanges two values through a temporary copy. For counted handles (Ref,
// RString) the temporary holds a reference to a's object while a takes b's
// and b takes the temporary's, so no count reaches 0 on the way.
template <class Type>
inline void Swap(Type &a, Type &b)
{
  if (&a == &b) return;
  Type temp(a);
  a = b;
  b = temp;
}

// Selection sort from the end: the greatest element of [first, last] goes to
// last, then last moves down. Of equal greatest elements the first one found
// is taken. compare(const Type *, const Type *).
template <class Type, class Compare>
void ShortSort(Type *first, Type *last, Compare compare)
{
  while (last > first)
  {
    Type *max = first;
    for (Type *p = first + 1; p <= last; p++)
      if (compare(p, max) > 0) max = p;
    Swap(*max, *last);
    last--;
  }
}

// Sorts n elements in place, ascending by compare(const Type *, const Type *);
// equal elements may change their order. Needs no heap memory: pending
// ranges live in a fixed stack, and because the smaller part is always
// sorted first, each pending range is at most half of the one before; only
// ranges of more than 8 elements push, so 30 entries cover any int count.
template <class Type, class Compare>
void QSort(Type *array, int n, Compare compare)
{
  if (!array || n < 2) return;
  enum { MaxPending = 30, ShortRange = 8 };
  int pendingLo[MaxPending], pendingHi[MaxPending];
  int pending = 0;
  int lo = 0, hi = n - 1;
  for (;;)
  {
    int size = hi - lo + 1;
    if (size <= ShortRange)
    {
      ShortSort(array + lo, array + hi, compare);
      if (pending == 0) return;
      pending--;
      lo = pendingLo[pending];
      hi = pendingHi[pending];
      continue;
    }

    Swap(array[lo + size / 2], array[lo]);
    const Type *pivot = array + lo;
    int i = lo, j = hi + 1;
    for (;;)
    {
      do
        i++;
      while (i <= hi && compare(array + i, pivot) <= 0);
      do
        j--;
      while (j > lo && compare(array + j, pivot) >= 0);
      if (j < i) break;
      Swap(array[i], array[j]);
    }
    Swap(array[lo], array[j]);

    // lower part [lo, j - 1], upper part [i, hi]
    int lowerLo = lo, lowerHi = j - 1, upperLo = i, upperHi = hi;
    int nextLo, nextHi, pushLo, pushHi;
    if (lowerHi - lowerLo < upperHi - upperLo)
    {
      nextLo = lowerLo, nextHi = lowerHi, pushLo = upperLo, pushHi = upperHi;
    }
    else
    {
      nextLo = upperLo, nextHi = upperHi, pushLo = lowerLo, pushHi = lowerHi;
    }
    if (pushHi > pushLo && pending < MaxPending)
    {
      pendingLo[pending] = pushLo;
      pendingHi[pending] = pushHi;
      pending++;
    }
    if (nextHi > nextLo)
    {
      lo = nextLo;
      hi = nextHi;
      continue;
    }
    if (pending == 0) return;
    pending--;
    lo = pendingLo[pending];
    hi = pendingHi[pending];
  }
}

// Index of an element of the n sorted elements that compares equal to the
// key, or the index at which the key would be inserted.
// compare(key, const Type *element) compares the key with the element.
template <class Type, class Key, class Compare>
int BinarySearchIndex(const Type *array, int n, Compare compare, const Key &key)
{
  if (!array || n <= 0) return 0;
  int lo = 0, hi = n - 1;
  while (n > 1)
  {
    int half = n / 2;
    int mid = lo + ((n & 1) ? half : half - 1);
    int r = compare(key, array + mid);
    if (r == 0) return mid;
    if (r < 0)
    {
      hi = mid - 1;
      n = (n & 1) ? half : half - 1;
    }
    else
    {
      lo = mid + 1;
      n = half;
    }
    if (hi < lo) return lo;
  }
  return (n != 0 && compare(key, array + lo) > 0) ? hi + 1 : lo;
}
