{ Logs the order of dataset events and data-link notifications of an
  in-memory dataset of Free Pascal's database units, for comparison with our
  own dataset layer (dataset_oracle_test.cpp).  Made with
    fpc -O1 event_order.pas && ./event_order > event_order_fpc.log
  (Free Pascal 3.2.2, packages fpc and fp-units-db); the tests need only the
  log. }
program event_order;
{$mode objfpc}{$H+}
uses SysUtils, Classes, DB, BufDataset;

type
  TLogLink = class(TDataLink)
  protected
    procedure ActiveChanged; override;
    procedure EditingChanged; override;
    procedure DataSetChanged; override;
    procedure DataSetScrolled(Distance: Integer); override;
    procedure LayoutChanged; override;
    procedure RecordChanged(Field: TField); override;
    procedure CheckBrowseMode; override;
    procedure UpdateData; override;
  end;

  TLogger = class
    procedure Ev(DataSet: TDataSet; const S: string);
    procedure BeforeOpen(DataSet: TDataSet);
    procedure AfterOpen(DataSet: TDataSet);
    procedure BeforeClose(DataSet: TDataSet);
    procedure AfterClose(DataSet: TDataSet);
    procedure BeforeInsert(DataSet: TDataSet);
    procedure AfterInsert(DataSet: TDataSet);
    procedure BeforeEdit(DataSet: TDataSet);
    procedure AfterEdit(DataSet: TDataSet);
    procedure BeforePost(DataSet: TDataSet);
    procedure AfterPost(DataSet: TDataSet);
    procedure BeforeCancel(DataSet: TDataSet);
    procedure AfterCancel(DataSet: TDataSet);
    procedure BeforeDelete(DataSet: TDataSet);
    procedure AfterDelete(DataSet: TDataSet);
    procedure BeforeScroll(DataSet: TDataSet);
    procedure AfterScroll(DataSet: TDataSet);
    procedure BeforeRefresh(DataSet: TDataSet);
    procedure AfterRefresh(DataSet: TDataSet);
    procedure NewRecord(DataSet: TDataSet);
    procedure FieldChange(Sender: TField);
    procedure StateChange(Sender: TObject);
    procedure DataChange(Sender: TObject; Field: TField);
  end;

var
  Logging: Boolean = False;
  Logger: TLogger;
  DS: TBufDataset;
  Src: TDataSource;
  Link: TLogLink;

procedure Log(const S: string);
begin
  if Logging then WriteLn(S);
end;

procedure TLogLink.ActiveChanged;
begin if Active then Log('link ActiveChanged on') else Log('link ActiveChanged off'); end;
procedure TLogLink.EditingChanged;
begin if Editing then Log('link EditingChanged on') else Log('link EditingChanged off'); end;
procedure TLogLink.DataSetChanged; begin Log('link DataSetChanged'); end;
procedure TLogLink.DataSetScrolled(Distance: Integer); begin Log('link DataSetScrolled ' + IntToStr(Distance)); end;
procedure TLogLink.LayoutChanged; begin Log('link LayoutChanged'); end;
procedure TLogLink.RecordChanged(Field: TField);
begin if Field = nil then Log('link RecordChanged nil') else Log('link RecordChanged ' + Field.FieldName); end;
procedure TLogLink.CheckBrowseMode; begin Log('link CheckBrowseMode'); end;
procedure TLogLink.UpdateData; begin Log('link UpdateData'); end;

procedure TLogger.Ev(DataSet: TDataSet; const S: string); begin Log(S); end;
procedure TLogger.BeforeOpen(DataSet: TDataSet); begin Log('BeforeOpen'); end;
procedure TLogger.AfterOpen(DataSet: TDataSet); begin Log('AfterOpen'); end;
procedure TLogger.BeforeClose(DataSet: TDataSet); begin Log('BeforeClose'); end;
procedure TLogger.AfterClose(DataSet: TDataSet); begin Log('AfterClose'); end;
procedure TLogger.BeforeInsert(DataSet: TDataSet); begin Log('BeforeInsert'); end;
procedure TLogger.AfterInsert(DataSet: TDataSet); begin Log('AfterInsert'); end;
procedure TLogger.BeforeEdit(DataSet: TDataSet); begin Log('BeforeEdit'); end;
procedure TLogger.AfterEdit(DataSet: TDataSet); begin Log('AfterEdit'); end;
procedure TLogger.BeforePost(DataSet: TDataSet); begin Log('BeforePost'); end;
procedure TLogger.AfterPost(DataSet: TDataSet); begin Log('AfterPost'); end;
procedure TLogger.BeforeCancel(DataSet: TDataSet); begin Log('BeforeCancel'); end;
procedure TLogger.AfterCancel(DataSet: TDataSet); begin Log('AfterCancel'); end;
procedure TLogger.BeforeDelete(DataSet: TDataSet); begin Log('BeforeDelete'); end;
procedure TLogger.AfterDelete(DataSet: TDataSet); begin Log('AfterDelete'); end;
procedure TLogger.BeforeScroll(DataSet: TDataSet); begin Log('BeforeScroll'); end;
procedure TLogger.AfterScroll(DataSet: TDataSet); begin Log('AfterScroll'); end;
procedure TLogger.BeforeRefresh(DataSet: TDataSet); begin Log('BeforeRefresh'); end;
procedure TLogger.AfterRefresh(DataSet: TDataSet); begin Log('AfterRefresh'); end;
procedure TLogger.NewRecord(DataSet: TDataSet); begin Log('OnNewRecord'); end;
procedure TLogger.FieldChange(Sender: TField); begin Log('field Change ' + Sender.FieldName); end;
procedure TLogger.StateChange(Sender: TObject); begin Log('src StateChange'); end;
procedure TLogger.DataChange(Sender: TObject; Field: TField);
begin if Field = nil then Log('src DataChange nil') else Log('src DataChange ' + Field.FieldName); end;

procedure Quiet;
begin
  DS.BeforeOpen := nil; DS.AfterOpen := nil; DS.BeforeClose := nil; DS.AfterClose := nil;
  DS.BeforeInsert := nil; DS.AfterInsert := nil; DS.BeforeEdit := nil; DS.AfterEdit := nil;
  DS.BeforePost := nil; DS.AfterPost := nil; DS.BeforeCancel := nil; DS.AfterCancel := nil;
  DS.BeforeDelete := nil; DS.AfterDelete := nil; DS.BeforeScroll := nil; DS.AfterScroll := nil;
  DS.BeforeRefresh := nil; DS.AfterRefresh := nil; DS.OnNewRecord := nil;
  Src.OnStateChange := nil; Src.OnDataChange := nil;
end;

procedure Loud;
begin
  DS.BeforeOpen := @Logger.BeforeOpen; DS.AfterOpen := @Logger.AfterOpen;
  DS.BeforeClose := @Logger.BeforeClose; DS.AfterClose := @Logger.AfterClose;
  DS.BeforeInsert := @Logger.BeforeInsert; DS.AfterInsert := @Logger.AfterInsert;
  DS.BeforeEdit := @Logger.BeforeEdit; DS.AfterEdit := @Logger.AfterEdit;
  DS.BeforePost := @Logger.BeforePost; DS.AfterPost := @Logger.AfterPost;
  DS.BeforeCancel := @Logger.BeforeCancel; DS.AfterCancel := @Logger.AfterCancel;
  DS.BeforeDelete := @Logger.BeforeDelete; DS.AfterDelete := @Logger.AfterDelete;
  DS.BeforeScroll := @Logger.BeforeScroll; DS.AfterScroll := @Logger.AfterScroll;
  DS.BeforeRefresh := @Logger.BeforeRefresh; DS.AfterRefresh := @Logger.AfterRefresh;
  DS.OnNewRecord := @Logger.NewRecord;
  Src.OnStateChange := @Logger.StateChange; Src.OnDataChange := @Logger.DataChange;
end;

{ A fresh dataset with the given names, positioned on the first record. }
procedure Setup(const Names: array of string);
var I: Integer;
begin
  Link.DataSource := nil;
  if DS <> nil then begin Quiet; if DS.Active then DS.Cancel; DS.Free; end;
  DS := TBufDataset.Create(nil);
  DS.FieldDefs.Add('Id', ftInteger);
  DS.FieldDefs.Add('Name', ftString, 20);
  DS.CreateDataset;
  Src.DataSet := DS;
  for I := 0 to High(Names) do
  begin
    DS.Append;
    DS.FieldByName('Id').AsInteger := I + 1;
    DS.FieldByName('Name').AsString := Names[I];
    DS.Post;
  end;
  DS.MergeChangeLog;
  DS.First;
  Link.DataSource := Src;
end;

procedure Start(const Name: string);
begin
  Logging := True;
  Log('=== ' + Name);
  Loud;
end;

procedure Stop;
begin
  Quiet;
  Logging := False;
end;

begin
  Logger := TLogger.Create;
  Src := TDataSource.Create(nil);
  Link := TLogLink.Create;
  DS := nil;

  Setup(['a', 'b', 'c']);
  Start('close'); DS.Close; Stop;

  Setup(['a', 'b', 'c']);
  Start('next in the middle'); DS.Next; Stop;

  Setup(['a', 'b']);
  DS.Next;
  Start('next on the last record'); DS.Next; DS.Next; Stop;

  Setup(['a', 'b', 'c']);
  DS.Last;
  Start('first'); DS.First; Stop;

  Setup(['a', 'b', 'c']);
  Start('last'); DS.Last; Stop;

  Setup(['a', 'c']);
  DS.Next;
  Start('insert'); DS.Insert; Stop;

  Setup(['a', 'c']);
  Start('append'); DS.Append; Stop;

  Setup(['a']);
  Start('edit'); DS.Edit; Stop;

  Setup([]);
  Start('edit of an empty dataset'); DS.Edit; Stop;

  Setup(['a']);
  DS.Edit;
  Start('field assignment');
  DS.FieldByName('Name').OnChange := @Logger.FieldChange;
  DS.FieldByName('Name').AsString := 'x';
  Stop;

  Setup(['a', 'c']);
  DS.Append;
  DS.FieldByName('Name').AsString := 'b';
  Start('post of an insert'); DS.Post; Stop;

  Setup(['a']);
  DS.Edit;
  DS.FieldByName('Name').AsString := 'x';
  Start('cancel of an edit'); DS.Cancel; Stop;

  Setup(['a']);
  DS.Insert;
  Start('cancel of an insert'); DS.Cancel; Stop;

  Setup(['a', 'b', 'c']);
  DS.Next;
  Start('delete'); DS.Delete; Stop;

  Setup(['a', 'b']);
  Start('refresh'); DS.Refresh; Stop;

  Setup(['a', 'b']);
  DS.Edit;
  DS.FieldByName('Name').AsString := 'aa';
  Start('scrolling away from a modified edit'); DS.Next; Stop;

  Setup(['a', 'b']);
  DS.Edit;
  Start('scrolling away from an unmodified edit'); DS.Next; Stop;

  Setup(['a', 'b', 'c']);
  Start('disabled controls');
  DS.DisableControls;
  DS.DisableControls;
  DS.Next;
  DS.Edit;
  DS.FieldByName('Name').AsString := 'bb';
  DS.Post;
  DS.EnableControls;
  Log('still disabled');
  DS.EnableControls;
  Stop;

  Setup(['a']);
  Start('state change while disabled');
  DS.DisableControls;
  DS.Edit;
  Log('editing');
  DS.EnableControls;
  Stop;

  Setup(['a', 'b', 'c']);
  Start('locate');
  if DS.Locate('Name', 'c', []) then Log('found') else Log('missing');
  if DS.Locate('Name', 'x', []) then Log('found') else Log('missing');
  Stop;
end.
