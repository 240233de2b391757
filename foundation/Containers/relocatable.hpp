// Compile-time trait for the containers: AutoArray moves its elements with a
// raw byte copy, so only types that survive being moved that way may go in.
// Trivially copyable types qualify by themselves; a class whose object holds
// no pointer into itself (a handle, a counted pointer, a nested AutoArray)
// says so with DECLARE_BITWISE_RELOCATABLE. Anything else (a standard string
// with a small buffer, a node that points at its own members) is rejected.
// The declarations specialise a global template: write them at global scope.
#pragma once

#include <type_traits>

template <class Type>
struct IsBitwiseRelocatable : std::bool_constant<std::is_trivially_copyable<Type>::value>
{
};

#define DECLARE_BITWISE_RELOCATABLE(Type) \
  template <>                             \
  struct IsBitwiseRelocatable<Type> : std::true_type \
  {                                       \
  }

#define DECLARE_BITWISE_RELOCATABLE_TEMPLATE(Params, Type) \
  template <Params>                                        \
  struct IsBitwiseRelocatable<Type> : std::true_type       \
  {                                                        \
  }
