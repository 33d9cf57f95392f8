# The Debian packages: built from debian/ (make deb: no tests, two jobs),
# checked with lintian (no errors), installed with apt-get, and used from
# /usr as an outside project would: the C caller through pkg-config and
# through find_package, the installed files, and `vantik` on the sample.
# The packages stay installed for the steps that follow.
set -euo pipefail
t=$SECONDS
make deb
echo "30-debian: packages built in $((SECONDS - t)) s"

lintian --fail-on error --suppress-tags bad-distribution-in-changes-file build-deb/*.changes

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --reinstall ./build-deb/*.deb

for stage in files pkg-config cmake command; do
  bash tests/install/installed.sh "$stage" /usr "" .
done
echo "30-debian: took $((SECONDS - t)) s"
