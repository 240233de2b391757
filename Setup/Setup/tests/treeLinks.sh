#!/usr/bin/env bash
# Folder-tree deletion under wine over links planted from Linux:
#   treeLinks.sh <winerun> <setupcore_tests.exe>
# Plants a tree whose sub-folder is a symbolic link to a non-empty folder
# outside it, and a link that is itself the folder to delete; runs the
# WineTreeLinks tests inside wine on them; then checks from Linux that every
# outside file is still there and that the links were left in place.
set -eu
winerun=$1
tests=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree/nested/deeper" "$scratch/outside/inner" "$scratch/outside2"
echo a > "$scratch/tree/a.txt"
echo b > "$scratch/tree/nested/deeper/b.txt"
echo keep > "$scratch/outside/keep.txt"
echo keep > "$scratch/outside/inner/keep2.txt"
echo keep > "$scratch/outside2/keep3.txt"
ln -s "$scratch/outside" "$scratch/tree/link"
ln -s "$scratch/outside2" "$scratch/rootlink"

# Z: is the root of the Linux file system in a wine prefix.
SETUP_TREE_ROOT="Z:${scratch//\//\\}"
export SETUP_TREE_ROOT
"$winerun" "$tests" --gtest_filter='WineTreeLinks.*'

fail=0
for f in outside/keep.txt outside/inner/keep2.txt outside2/keep3.txt; do
  [ -f "$scratch/$f" ] || { echo "gone: $f"; fail=1; }
done
[ -L "$scratch/tree/link" ] || { echo "the link in the tree is gone"; fail=1; }
[ -L "$scratch/rootlink" ] || { echo "the link given as the folder is gone"; fail=1; }
[ ! -e "$scratch/tree/a.txt" ] || { echo "a.txt was not deleted"; fail=1; }
[ ! -e "$scratch/tree/nested" ] || { echo "nested was not deleted"; fail=1; }
exit $fail
