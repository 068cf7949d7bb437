#!/usr/bin/env bash
# Times plaintxt -U on UTF-8 prose against the two ways a user would go
# without it, with hyperfine, on one generated corpus:
#
#   plaintxt -U                 vs  iconv -f UTF-8 -t ASCII//TRANSLIT | plaintxt /dev/stdin
#   plaintxt -U                 vs  plaintxt without -U on the same bytes
#
# Usage: bench/plaintxt_utf8.sh [size in MB, default 150]
# The binary is $PLAINTXT, or build/src/plaintxt/plaintxt of this checkout.
#
# The corpus is prose in English with French, German, Spanish, Polish and
# other words, about one character in ten beyond ASCII: accented letters,
# typographic quotes and apostrophes, dashes, ellipses, the odd ½, € and °,
# LF line ends. Each command writes a real target file, emptied before every
# run (--prepare), and reads no terminal. Printed: hyperfine's mean elapsed
# time of each command, the ratios (targets: faster than the iconv pipeline;
# at most 1.50 times plaintxt without -U), and the peak resident memory of
# plaintxt -U (target: under 8 MiB).
set -euo pipefail

size_mb=${1:-150}
source "$(dirname "$0")/plaintxt_binary.sh"
for tool in perl iconv hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/plaintxt-utf8-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
bytes=$((size_mb * 1024 * 1024))
runs=$((size_mb >= 50 ? 10 : 3))

# A block of about 4.5 MB of prose, repeated up to the size.
perl -e '
  use utf8;
  binmode STDOUT, ":encoding(UTF-8)";
  srand(2026);
  my @plain = qw(the of and to in a is that for it as was with be by on not he this are or his
                 from at which but have an they you were her she there been one all we their
                 document line index contents heading section printable converter text file
                 reader page chapter note table figure letter word number city river market);
  my @accented = qw(café naïve déjà vu résumé façade Größe Straße Müller schön Äpfel für
                    über Zażółć gęślą jaźń Łódź Kraków Gdańsk niño año mañana señor pingüino
                    crème brûlée élève être Noël garçon Ærø smörgåsbord fjäll Øresund Čapek
                    Dvořák São Paulo coração ação Ελλάδα α β γ);
  my $out = "";
  while (length($out) < 4_000_000) {
    my $paragraph = "";
    for (1 .. 2 + int(rand(5))) {
      my @words;
      for (1 .. 6 + int(rand(14))) {
        my $w = rand() < 0.22 ? $accented[int(rand(@accented))] : $plain[int(rand(@plain))];
        $w = "\x{201C}$w\x{201D}" if rand() < 0.05;
        $w = "\x{2018}$w\x{2019}" if rand() < 0.02;
        $w .= "\x{2019}s" if rand() < 0.04;
        $w .= " \x{2014}" if rand() < 0.03;
        $w .= " \x{2013}" if rand() < 0.01;
        $w .= "," if rand() < 0.08;
        push @words, $w;
      }
      my $sentence = ucfirst(join(" ", @words)) . (rand() < 0.1 ? "\x{2026}" : ".");
      $sentence .= " (\x{00BD} \x{20AC}, 20 \x{00B0}C)" if rand() < 0.03;
      $paragraph .= "$sentence ";
    }
    my $line = "";
    for my $w (split / /, $paragraph) {
      if (length($line) + length($w) + 1 > 72) { $out .= "$line\n"; $line = $w; }
      else { $line = $line eq "" ? $w : "$line $w"; }
    }
    $out .= "$line\n\n";
  }
  print $out;
' >"$work/block.txt"
: >"$work/prose.txt"
while (($(stat -c %s "$work/prose.txt") < bytes)); do cat "$work/block.txt" >>"$work/prose.txt"; done
# Cut at a line end, so that no character is cut.
head -c "$bytes" "$work/prose.txt" >"$work/cut.txt"
perl -0777 -pe 's/[^\n]*\z//' "$work/cut.txt" >"$work/prose.txt"
rm "$work/cut.txt"
non_ascii=$(perl -CSD -ne '$c += length; $n += () = /[^\x00-\x7f]/g; END { printf "%.1f", 100 * $n / $c }' \
  "$work/prose.txt")

corpus=$work/prose.txt
target=$work/target.txt
hyperfine --style basic --warmup 1 --runs "$runs" --prepare ": > '$target'" \
  --export-json "$work/times.json" \
  -n "plaintxt -U" "'$plaintxt' '$corpus' '$target' -U </dev/null 2>/dev/null" \
  -n "iconv | plaintxt" \
  "LC_ALL=C.UTF-8 iconv -f UTF-8 -t ASCII//TRANSLIT '$corpus' | '$plaintxt' /dev/stdin '$target' 2>/dev/null" \
  -n "plaintxt without -U" "'$plaintxt' '$corpus' '$target' </dev/null 2>/dev/null" >&2

/usr/bin/time -f '%M' -o "$work/peak" "$plaintxt" "$corpus" "$target" -U </dev/null 2>/dev/null
peak_kb=$(tail -n 1 "$work/peak")

perl -MJSON::PP -e '
  my ($file, $size, $share, $peak) = @ARGV;
  open my $in, "<", $file or die;
  my $results = decode_json(do { local $/; <$in> })->{results};
  my %mean = map { $_->{command} => $_->{mean} } @$results;
  my %cpu = map { $_->{command} => $_->{user} + $_->{system} } @$results;
  my $ours = $mean{"plaintxt -U"};
  printf "corpus: %d MB of UTF-8 prose, %s%% of its characters beyond ASCII\n\n", $size, $share;
  printf "%-22s %9s %9s %12s\n", "command", "mean (s)", "CPU (s)", "-U / command";
  for my $name ("plaintxt -U", "iconv | plaintxt", "plaintxt without -U") {
    printf "%-22s %9.3f %9.3f %12.2f\n", $name, $mean{$name}, $cpu{$name}, $ours / $mean{$name};
  }
  printf "\ntargets: -U / iconv pipeline below 1.00, -U / without -U at most 1.50\n";
  printf "peak resident memory of plaintxt -U: %d KiB (target: under 8192 KiB)\n", $peak;
' "$work/times.json" "$size_mb" "$non_ascii" "$peak_kb"
