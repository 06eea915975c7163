#!/usr/bin/env bash
# Files of another user for the core's access tests, made as root in FOLDER (make), and taken
# away again (clear). The tests find them through ZORVANE_USERS_FOLDER and skip, saying why, where
# a part is missing: the marks of chattr need a volume that keeps them (ext4 here, or an ext4
# image on a loop device).
#   others/  the test user's folder with zorvane-other's files: group-writable (0660 of
#            zorvane-group, which zorvane-other is not in), private with an access list that
#            lets the test user write, and writable by others (0646 of zorvane-other's group)
#   sticky/  a sticky folder of root's, everyone's to write, with zorvane-other's 0660 file
#   marks/   a volume with the marks: append/ (chattr +a) and fixed/ (a chattr +i file), each
#            the test user's, with the test user's file
set -euo pipefail
what=$1
folder=$2

marks_volume() {
    local marks=$folder/marks
    mkdir -p "$marks"
    if ! chattr +a "$marks" 2>/dev/null; then
        # The temp folder keeps no marks: an ext4 image of its own, where loop devices work.
        truncate -s 8M "$folder/marks.img" && mkfs.ext4 -q -F "$folder/marks.img" &&
            mount -o loop "$folder/marks.img" "$marks" 2>/dev/null || {
            echo "no volume with chattr's marks: their tests skip" >&2
            rm -rf "$marks" "$folder/marks.img"
            return 0
        }
    else
        chattr -a "$marks"
    fi
    chmod 755 "$marks"
    mkdir "$marks/append" "$marks/fixed"
    printf 'append-only folder\r\n' >"$marks/append/notes.txt"
    printf 'immutable file\r\n' >"$marks/fixed/notes.txt"
    chown -R zorvane-test: "$marks/append" "$marks/fixed"
    chattr +a "$marks/append"
    chattr +i "$marks/fixed/notes.txt"
}

case $what in
make)
    chmod 755 "$folder"
    mkdir "$folder/others" "$folder/sticky"
    chown zorvane-test: "$folder/others"
    chmod 1777 "$folder/sticky"
    printf 'shared with a group\r\n' >"$folder/others/group.txt"
    chown zorvane-other:zorvane-group "$folder/others/group.txt"
    chmod 660 "$folder/others/group.txt"
    printf 'private, listed\r\n' >"$folder/others/listed.txt"
    chown zorvane-other:zorvane-other "$folder/others/listed.txt"
    chmod 600 "$folder/others/listed.txt"
    setfacl -m u:zorvane-test:rw "$folder/others/listed.txt"
    printf 'open to others\r\n' >"$folder/others/others.txt"
    chown zorvane-other:zorvane-other "$folder/others/others.txt"
    chmod 646 "$folder/others/others.txt"
    printf 'of a group the user left\r\n' >"$folder/others/mine.txt"
    chown zorvane-test:zorvane-other "$folder/others/mine.txt"
    chmod 640 "$folder/others/mine.txt"
    cp -p "$folder/others/group.txt" "$folder/sticky/notes.txt"
    marks_volume
    ;;
clear)
    [ -d "$folder" ] || exit 0
    if [ -d "$folder/marks" ]; then
        chattr -a "$folder/marks/append" 2>/dev/null || true
        chattr -i "$folder/marks/fixed/notes.txt" 2>/dev/null || true
        mountpoint -q "$folder/marks" && umount "$folder/marks"
    fi
    rm -rf "$folder"
    ;;
esac
