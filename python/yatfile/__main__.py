"""python -m yatfile: list, test or extract a package, as python -m zipfile does."""

import argparse
import sys

import yatfile


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m yatfile", description="A simple command-line interface for yatfile.")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("-l", "--list", metavar="<package>", help="Show listing of a package")
    group.add_argument("-t", "--test", metavar="<package>", help="Test if a package is whole")
    group.add_argument("-e", "--extract", nargs=2, metavar=("<package>", "<output_dir>"),
                       help="Extract a package into the output directory")
    args = parser.parse_args(argv)
    try:
        if args.list is not None:
            with yatfile.YatFile(args.list) as yat:
                print("%-46s %8s %s" % ("File Name", "Size", "Type"))
                for info in yat.infolist():
                    print("%-46s %8d %s" % (info.filename, info.file_size, info.type_tag))
        elif args.test is not None:
            with yatfile.YatFile(args.test) as yat:
                bad = yat.testyat()
            if bad:
                print("The following entry is not whole: {!r}".format(bad))
                return 1
            print("Done testing")
        else:
            package, folder = args.extract
            with yatfile.YatFile(package) as yat:
                yat.extractall(folder)
    except yatfile.ExtractError as error:
        for info, reason in error.failures:
            name = info.filename if info is not None else package
            print(f"{name}: not written: {reason}", file=sys.stderr)
        return 1
    except (yatfile.BadYatFile, OSError) as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
