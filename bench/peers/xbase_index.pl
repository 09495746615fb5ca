# Perl's XBase::Index (Debian libdbd-xbase-perl) over a numeric single-index
# file, as the index benchmark's peer:
#   perl xbase_index.pl seek FILE N   N random equal-key searches (keys 0..999,999)
#   perl xbase_index.pl walk FILE N   the first N keys in index order
# Prints "<keys found or walked> <seconds of the loop alone>".
use strict;
use warnings;
use XBase::Index;
use Time::HiRes qw(time);

my ($what, $file, $n) = @ARGV;
my $index = XBase::Index->new($file, type => 'N') or die XBase::Index->errstr;
my $count = 0;
my $start = time;
if ($what eq 'seek') {
  srand(42);
  for (1 .. $n) {
    my $key = int(rand(1000000));
    $index->prepare_select_eq($key);
    my ($found) = $index->fetch;
    ++$count if defined $found && $found == $key;
  }
} else {
  $index->prepare_select;
  while ($count < $n) {
    my ($key) = $index->fetch;
    last unless defined $key;
    ++$count;
  }
}
printf "%d %.6f\n", $count, time - $start;
