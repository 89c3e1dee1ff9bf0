# Sourced by the whole-process benches: the projects a launch may meet.
#
#   seed_projects ROOT FEATURES
#
# Five projects (shop, api, blog, docs, infra) cloned from one local bare
# repository ROOT/remotes/shop.git holding main and FEATURES branches of dev0,
# which `shop` also has locally; git reads ROOT/home/.gitconfig alone from
# then on. Fakes of the other outside programs a launch may call (sudo, gh,
# npm) go to ROOT/bin.
seed_projects() {
  local root=$1 features=$2 i p
  export GIT_CONFIG_GLOBAL="$root/home/.gitconfig" GIT_CONFIG_NOSYSTEM=1
  git config --global user.name Bench && git config --global user.email bench@example.com
  git init -q --bare -b main "$root/remotes/shop.git"
  git clone -q "$root/remotes/shop.git" "$root/scratch" 2>/dev/null
  git -C "$root/scratch" commit -q --allow-empty -m start
  git -C "$root/scratch" push -q origin main
  for ((i = 0; i < features; i++)); do
    git -C "$root/scratch" checkout -q -b "dev0/feature-$i" main
    git -C "$root/scratch" commit -q --allow-empty -m "work $i"
    git -C "$root/scratch" push -q origin "dev0/feature-$i"
  done
  for p in shop api blog docs infra; do git clone -q "$root/remotes/shop.git" "$root/opt/projects/$p"; done
  for ((i = 0; i < features; i++)); do
    git -C "$root/opt/projects/shop" branch -q "dev0/feature-$i" "origin/dev0/feature-$i"
  done
  for p in sudo gh npm; do printf '#!/bin/sh\nexit 0\n' > "$root/bin/$p"; done
}
