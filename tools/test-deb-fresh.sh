#!/usr/bin/env bash
# Installs build/fennoway_*.deb with apt-get on a minimal fresh Debian 12 (debootstrap minbase)
# and checks the installed program there: the files are in place (with the metadata, manual
# pages and the image format plugins the package depends on), the program's folder holds
# the samples, fennoway-cli (when packaged) converts one installed sample, and the window
# starts under Xvfb. Run from the project root, as root, after `cd build && cpack -G DEB`.
# The base system is cached in ${TMPDIR:-/tmp}/fennoway-fresh-bookworm.tar.
set -u

deb=$(ls build/fennoway_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "no build/fennoway_*.deb: run cpack -G DEB in build/ first"; exit 1; }
base=${TMPDIR:-/tmp}/fennoway-fresh-bookworm.tar
if [ ! -s "$base" ]; then
  command -v debootstrap >/dev/null || apt-get install -y debootstrap >/dev/null 2>&1
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
  r=$(mktemp -d); debootstrap --variant=minbase bookworm "$r" "$mirror" >/dev/null 2>&1 || { echo "debootstrap failed"; exit 1; }
  tar -C "$r" -cf "$base.$$" . && mv "$base.$$" "$base"; rm -rf --one-file-system "$r"
fi
root=$(mktemp -d); tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/" 2>/dev/null
cp "$deb" "$root/root/"
mount -t proc proc "$root/proc"; mount --rbind /dev "$root/dev"

chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c '
  set -e
  cd /root
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq ./fennoway_*.deb >/tmp/apt.log 2>&1 || { tail -20 /tmp/apt.log; exit 1; }
  echo "installed: $(dpkg-query -W -f="\${Package} \${Version}" fennoway)"
  test "$(readlink -f /usr/bin/fennoway)" = /usr/lib/fennoway/fennoway
  ls /usr/lib/fennoway/Samples/*.bmp | wc -l | sed "s/^/samples beside the program: /"
  test -s /usr/share/applications/example.quillmark.Fennoway.desktop
  test -s /usr/share/metainfo/example.quillmark.Fennoway.metainfo.xml
  test -s /usr/share/icons/hicolor/256x256/apps/fennoway.png
  test -s /usr/share/man/man1/fennoway.1.gz
  test -s /usr/share/doc/fennoway/copyright
  dpkg-query -W -f="\${Status}\n" qt6-image-formats-plugins | grep -q "install ok installed"
  echo "the desktop entry, AppStream file, manual page, copyright and Qt image format plugins are in place"
  if [ -e /usr/bin/fennoway-cli ]; then
    fennoway-cli --version
    mkdir -p /tmp/out
    fennoway-cli -o /tmp/out "/usr/lib/fennoway/Samples/Lake at Dusk.bmp"
    ls -l /tmp/out
  fi
  apt-get install -y -qq xvfb xauth >/dev/null 2>&1
  Xvfb :77 -screen 0 1024x768x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 2
  HOME=/root DISPLAY=:77 fennoway >/tmp/fennoway.log 2>&1 &
  app=$!
  sleep 5
  if kill -0 $app 2>/dev/null; then echo "the window is running"; kill $app; else echo "fennoway exited:"; cat /tmp/fennoway.log; exit 1; fi
  kill $xvfb
  grep -q "^Snapshot=.\+" /root/.config/Quillmark.ini && echo "the first start recorded the samples" || echo "no samples recorded at the first start"
' ; rc=$?

umount -R "$root/dev" 2>/dev/null || umount -Rl "$root/dev"; umount "$root/proc" 2>/dev/null || umount -l "$root/proc"
if mountpoint -q "$root/dev" || mountpoint -q "$root/proc"; then echo "(left $root: still mounted)"; else rm -rf --one-file-system "$root"; fi
[ $rc -eq 0 ] && echo "fresh minimal Debian 12: the package installs and runs" || { echo "fresh minimal Debian 12: failed (rc $rc)"; exit 1; }
